// A system without renameat2: the rules fall back to renameat and linkat.
#include <cerrno>

#include "system/posix/rename_flags.h"

namespace sampflip::fix::system {

int exchange_names(int /*folder*/, const std::string & /*one*/, const std::string & /*other*/) { return ENOSYS; }

int rename_without_replacing(int /*folder*/, const std::string & /*from*/, const std::string & /*to*/) {
    return ENOSYS;
}

}  // namespace sampflip::fix::system
