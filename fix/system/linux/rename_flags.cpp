// renameat2 with RENAME_EXCHANGE and RENAME_NOREPLACE.
#include <cstdio>
#include <fcntl.h>

#include <cerrno>

#include "system/posix/rename_flags.h"

namespace sampflip::fix::system {

// Both names lie in the one `folder`, and the swap is a single step, so neither name is missing at
// any moment; returns 0 or errno.
int exchange_names(int folder, const std::string &one, const std::string &other) {
    return renameat2(folder, one.c_str(), folder, other.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// Where `to` exists, renameat2 fails with EEXIST rather than replacing it; returns 0 or errno.
int rename_without_replacing(int folder, const std::string &from, const std::string &to) {
    return renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace sampflip::fix::system
