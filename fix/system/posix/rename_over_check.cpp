/*
 * Decides the sticky-folder rule from two stat results alone, with no system call.
 */
#include "system/posix/rename_over_check.h"

namespace sampflip::fix::system {

bool sticky_folder_forbids(const struct stat &folder, const struct stat &file, uid_t user) {
    // Forbidden only when all four hold, e.g. sticky folder owned by 0, file by 1000, user 1001.
    return user != 0 && (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user && file.st_uid != user;
}

}  // namespace sampflip::fix::system
