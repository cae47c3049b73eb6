// What the POSIX files share: a file's state from its struct stat, and the
// folder and name of a path.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_POSIX_STATE_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_POSIX_STATE_H

#include <sys/stat.h>

#include <string>

#include "system/file_state.h"

namespace sampflip::fix::system {

file_state state_from(const struct stat &status);
// fstat, or fails with the system's reason.
struct stat status_of(int descriptor);

std::string folder_of(const std::string &path);
std::string name_in_folder(const std::string &path);

// A descriptor of `folder`: one that can be read, and so flushed, where the
// process may read it, else one that serves only to reach names in it.
// Fails with the system's reason.
int open_folder(const std::string &folder);

}  // namespace sampflip::fix::system

#endif
