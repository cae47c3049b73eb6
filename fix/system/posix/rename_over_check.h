// The sticky-folder rule, for the checks before any copy is written: the
// dry run's forecast of a fix, and of an undo.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_RENAME_OVER_CHECK_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_RENAME_OVER_CHECK_H

#include <sys/stat.h>
#include <sys/types.h>

namespace sampflip::fix::system {

// Whether `folder` (as stat gives it) is sticky (as /tmp) and forbids
// `user` a rename over `file` (as lstat gives it) there: only the file's
// owner, the folder's or a privileged process may make one.
bool sticky_folder_forbids(const struct stat &folder, const struct stat &file, uid_t user);

}  // namespace sampflip::fix::system

#endif
