// How a path reaches the file it names, and how the walk lists a folder and
// names what is in it. On POSIX systems a path is used as it is written. On
// Windows the file functions get every path as a long (\\?\) path, built once
// from what the command line names and then only added to, so that a name
// listed in a folder is never trimmed of a final dot or space, taken for a
// device such as PRN, or cut at 260 characters.
#ifndef SAMPFLIP_FIX_NATIVE_PATH_H
#define SAMPFLIP_FIX_NATIVE_PATH_H

#include <string>
#include <string_view>
#include <vector>

namespace sampflip::fix {

// The path that reaches what `path` names. On Windows, a folder that a
// drive-relative form names (Y:, Y:sub) is resolved, and the last name of the
// path is kept as written.
std::string reachable_path(const std::string &path);

// `name`, listed in the folder that `folder` reaches, as a path that reaches
// it, joined with the system's separator.
std::string joined_path(const std::string &folder, const std::string &name);

// `name` joined onto `shown`, a path as the user wrote it, for reports: with
// the separator that `shown` already uses, else the system's; onto a bare
// drive letter (Y:) with none, so that the result names what was listed.
std::string shown_path(const std::string &shown, const std::string &name);

// A name listed in a folder.
struct listed_name {
    std::string name;
    bool regular = false;  // the listing says it is a regular file (where it tells)
    bool folder = false;   // the listing says it is a folder (where it tells)
};

// Why no path reaches what a folder lists by `name`, or nullptr when one
// does. Under wine a Unix name may hold a backslash, which every path takes
// for a separator, so that it names another file or none.
const char *unreachable_name(std::string_view name);

// The names in the folder that `folder` reaches, "." and ".." left out;
// false with `error` set when it cannot be read.
bool list_folder(const std::string &folder, std::vector<listed_name> &names, std::string &error);

}  // namespace sampflip::fix

#endif
