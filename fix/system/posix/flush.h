// Making copies and renames durable: on Linux (linux/flush.cpp) by one
// syncfs per file system where that file system commits everything with it,
// elsewhere (posix/flush_each.cpp) by an fsync of each copy and folder.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_FLUSH_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_FLUSH_H

#include <string>

namespace sampflip::fix::system {

// Makes a rename in `folder` durable: by flushing the folder, or where that
// fails, by flushing the whole file system through `on_it`, a descriptor of
// a file there, where that commits renames. Returns why it could not, or
// nothing.
std::string flush_rename(int folder, int on_it);

// Whether a syncfs on the file system of `descriptor` writes out and commits
// all it holds, renames included, and flushes the disk's cache.
bool syncfs_commits_everything(int descriptor);
// syncfs: 0 or its error.
int flush_file_system(int on_it);

}  // namespace sampflip::fix::system

#endif
