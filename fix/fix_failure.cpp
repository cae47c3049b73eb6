#include "fix_failure.h"

#include <cstring>

namespace sampflip::fix {

void fail_with_errno(const std::string &what, int error) {
    throw fix_failure(what + ": " + (error != 0 ? std::strerror(error) : "input/output error"));
}

}  // namespace sampflip::fix
