// Fixes one regular file in place: judges each of its images, and when one
// is to be flipped, writes the new bytes beside it and renames them over it.
#ifndef SAMPFLIP_FIX_FIX_FILE_H
#define SAMPFLIP_FIX_FIX_FILE_H

#include <memory>
#include <string>

namespace sampflip::fix {

struct file_state;
class image_file;
struct run;

struct settings {
    bool dry_run = false;
    bool recursive = false;
    // With -b: each file replaced is kept under its name followed by this.
    // Empty without.
    std::string backup_suffix;
    // --undo: each file's backup under the suffix (~ unless -S names one) put
    // back, where it is the file before a fix, in place of a fix.
    bool undo = false;
    // -k: each fixed file keeps its modification and access times.
    bool keep_times = false;
    // --flip: every image of two-byte samples is flipped, whatever its
    // verdict.
    bool flip_all = false;
    // --allow-chown: a file whose owner or group its new copy cannot take
    // is fixed anyway, given to the fixer.
    bool allow_chown = false;
};

// Fixes the regular file at `path`, whose name is not followed if it is a
// symbolic link, and reports it under the name `shown` in the run's report. Returns false when it
// failed, or was fixed but not made durable, after saying why.
// With `folder`, the state of the folder a walk found it in, the file is
// replaced only in that folder.
// `opened`, when given, is the file as the walk opened it for its first look.
bool fix_file(run &the_run, const std::string &shown, const std::string &path, const settings &how,
              const file_state *folder = nullptr, std::unique_ptr<image_file> opened = nullptr);

}  // namespace sampflip::fix

#endif
