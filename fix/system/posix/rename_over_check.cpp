#include "system/posix/rename_over_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "fix_failure.h"
#include "system/posix/posix_state.h"

namespace sampflip::fix::system {

rename_over_look check_may_rename_over(const std::string &path, const char *cannot_write, const char *cannot_rename) {
    const std::string folder = folder_of(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) fail_with_errno(cannot_write, errno);
    rename_over_look look;
    look.user = geteuid();
    look.looked_at = look.user != 0 && stat(folder.c_str(), &look.folder) == 0 && lstat(path.c_str(), &look.file) == 0;
    if (look.looked_at && (look.folder.st_mode & S_ISVTX) != 0 && look.folder.st_uid != look.user &&
        look.file.st_uid != look.user)
        fail_with_errno(cannot_rename, EPERM);
    return look;
}

}  // namespace sampflip::fix::system
