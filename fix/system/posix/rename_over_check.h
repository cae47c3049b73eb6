// The check, before any copy is written, that the process may rename a file
// of its own over `path`: for the dry run's forecast and for --undo alike.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_RENAME_OVER_CHECK_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_RENAME_OVER_CHECK_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace sampflip::fix::system {

// What the check found: the folder as stat gives it and the file as lstat
// does, `looked_at` where both were had and the process is not privileged.
struct rename_over_look {
    uid_t user = 0;  // geteuid()
    bool looked_at = false;
    struct stat folder {};
    struct stat file {};
};

// Fails with `cannot_write` and faccessat(AT_EACCESS)'s reason where the
// process may not create a name in the folder of `path`, and with
// `cannot_rename` (EPERM) where the folder is sticky (as /tmp): there only
// the file's owner, the folder's or a privileged process may rename over it.
rename_over_look check_may_rename_over(const std::string &path, const char *cannot_write, const char *cannot_rename);

}  // namespace sampflip::fix::system

#endif
