// Making copies and renames durable on Linux: one syncfs per file system,
// where that file system commits everything with it.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_access.h"
#include "sentences.h"
#include "system/posix/copy_part.h"
#include "system/posix/flush.h"

namespace sampflip::fix {
namespace system {

// Whether a syncfs on the file system of `descriptor` has it write out and
// commit all it holds, renames included, and flush the disk's cache: so for
// these, which do it in their own sync_fs, or in their upper layer's
// (overlayfs). Elsewhere it may only write out the pages the kernel holds:
// FUSE passes nothing on to its daemon (sshfs, ntfs-3g, exfat-fuse), nor SMB
// to its server, and their data would not be on the disk before a rename.
bool syncfs_commits_everything(int descriptor) {
    struct statfs mounted {};
    if (fstatfs(descriptor, &mounted) != 0) return false;
    switch (static_cast<unsigned long>(mounted.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case TMPFS_MAGIC:  // nothing to flush
            return true;
        default: return false;
    }
}

int flush_file_system(int on_it) { return syncfs(on_it) == 0 ? 0 : errno; }

}  // namespace system

std::vector<std::string> new_copy::make_durable(const std::vector<new_copy *> &copies,
                                                const std::vector<new_copy *> &placed, std::vector<bool> &renamed) {
    std::vector<std::string> failures(copies.size());
    renamed.assign(placed.size(), false);
    // One syncfs for each file system writes out every copy there, commits
    // what their data needs (sizes, blocks) and every rename made since, and
    // flushes the disk's cache: one flush for the batch and the renames of
    // the one before, where fsync would flush each copy and each folder. A
    // write that failed is then told for each copy by sync_file_range, which
    // finds its data written. (One fsync after writing out the data alone, as
    // some tools do, relies on a journal that commits every file's metadata
    // at once, which not every file system keeps.)
    struct file_system {
        dev_t device;
        bool synced_whole;  // by syncfs; else each copy by its own fsync, each rename by its folder's
        int error;          // the syncfs's
    };
    std::vector<file_system> flushed;
    const auto system_of = [&](const new_copy &copy) -> const file_system & {
        const auto device = static_cast<dev_t>(copy.system_->device);
        auto known = std::find_if(flushed.begin(), flushed.end(), [&](const auto &on) { return on.device == device; });
        if (known != flushed.end()) return *known;
        const int descriptor = fileno(copy.stream_);
        const bool whole = system::syncfs_commits_everything(descriptor);
        return flushed.emplace_back(file_system{device, whole, whole && syncfs(descriptor) != 0 ? errno : 0});
    };
    constexpr unsigned written_out = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const int descriptor = fileno(copies[i]->stream_);
        const file_system &on = system_of(*copies[i]);
        int error = on.error;
        if (!on.synced_whole)
            error = fsync(descriptor) == 0 ? 0 : errno;
        else if (error == 0 && sync_file_range(descriptor, 0, 0, written_out) != 0)
            error = errno;
        if (error != 0) failures[i] = sentences::cannot_flush(copies[i]->described(), std::strerror(error));
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const file_system &on = system_of(*placed[i]);
        renamed[i] = on.synced_whole && on.error == 0;
    }
    return failures;
}

bool new_copy::flushes_renames_with_copies() { return true; }

}  // namespace sampflip::fix
