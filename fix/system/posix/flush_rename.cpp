// Making a rename durable: an fsync of its folder, or where that fails, a
// flush of its whole file system where that commits renames.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/posix/flush.h"

namespace sampflip::fix::system {

std::string flush_rename(int folder, int on_it) {
    // A file system that cannot sync a folder says so with EINVAL; a folder
    // that cannot be read has a descriptor that cannot be synced (EBADF).
    if (fsync(folder) == 0 || errno == EINVAL) return {};
    const int error = errno;
    std::string sentence = error == EBADF
                               ? "its folder cannot be read, so cannot be flushed to the disk"
                               : std::string("its folder cannot be flushed to the disk: ") + std::strerror(error);
    // Only where a syncfs commits renames: elsewhere it may not reach the
    // disk, and the warning stands.
    if (syncfs_commits_everything(on_it)) {
        const int flush_error = flush_file_system(on_it);
        if (flush_error == 0) return {};
        sentence += std::string(", nor its file system: ") + std::strerror(flush_error);
    }
    return sentence + "; the rename may not survive a power loss";
}

}  // namespace sampflip::fix::system
