/*
 * Builds failure sentences and throws them: a system-call failure pairs the action with the
 * system's reason, and a failed write of the new copy throws the narrower copy_failure.
 */
#include "fix_failure.h"

#include <cstring>

namespace sampflip::fix {

namespace {

std::string sentence(const std::string &what, int error) {
    // An error of zero still yields a reason, not strerror's text for success.
    return what + ": " + (error != 0 ? std::strerror(error) : "input/output error");
}

}  // namespace

void fail_with_errno(const std::string &what, int error) { throw fix_failure(sentence(what, error)); }

void copy_write_failed(int error) { throw copy_failure(sentence("cannot write the new copy", error)); }

void file_changed_underneath() {
    throw fix_failure("the file changed while it was being read; it is left as it stands");
}

}  // namespace sampflip::fix
