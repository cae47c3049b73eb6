// The descriptor of the folder that new copies are made in, opened once for
// the copies made there one after another.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_FOLDER_CACHE_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_FOLDER_CACHE_H

#include <memory>
#include <string>

#include "system/file_state.h"

namespace sampflip::fix::system {

// The copies made in one folder share its descriptor, and the walk makes
// them folder by folder: the last one opened serves the next copy there,
// while a copy holds it. (Should another folder take the name meanwhile,
// the copy is made in the old one, and fails the check before its rename.)
// A descriptor stays with the folder it opened wherever that is moved, so
// which folder it is, once looked at, holds for every copy it serves.
struct shared_folder {
    std::shared_ptr<const int> descriptor;
    const file_state *state = nullptr;  // looked at when a copy first asks
};

// The descriptor of `folder`, and with `looked_at` its state (fstat).
shared_folder folder_for_copy(const std::string &folder, bool looked_at);

}  // namespace sampflip::fix::system

#endif
