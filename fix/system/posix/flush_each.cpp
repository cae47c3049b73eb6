// Making copies and renames durable outside Linux: an fsync of each copy,
// then of each folder, as no flush of a whole file system is sure to commit
// them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "file_access.h"
#include "sentences.h"
#include "system/posix/flush.h"

namespace sampflip::fix {
namespace system {

bool syncfs_commits_everything(int /*descriptor*/) { return false; }

int flush_file_system(int /*on_it*/) { return ENOSYS; }

}  // namespace system

std::vector<std::string> new_copy::make_durable(const std::vector<new_copy *> &copies,
                                                const std::vector<new_copy *> &placed, std::vector<bool> &renamed) {
    std::vector<std::string> failures(copies.size());
    renamed.assign(placed.size(), false);
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (fsync(fileno(copies[i]->stream_)) != 0)
            failures[i] = sentences::cannot_flush(copies[i]->described(), std::strerror(errno));
    return failures;
}

bool new_copy::flushes_renames_with_copies() { return false; }

}  // namespace sampflip::fix
