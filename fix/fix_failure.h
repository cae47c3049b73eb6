// A file that cannot be fixed: the one sentence that says why. The library's
// failures arrive as these too, through the error handler that main sets.
#ifndef SAMPFLIP_FIX_FIX_FAILURE_H
#define SAMPFLIP_FIX_FIX_FAILURE_H

#include <stdexcept>
#include <string>

namespace sampflip::fix {

class fix_failure : public std::runtime_error {
public:
    explicit fix_failure(const std::string &sentence) : std::runtime_error(sentence) {}
};

// A failed write of the new copy: it says so, whichever image was being
// written, and the fix names the copy in it.
class copy_failure : public fix_failure {
public:
    using fix_failure::fix_failure;
};

// The sentence for a failed system call on `what`, with the system's reason.
[[noreturn]] void fail_with_errno(const std::string &what, int error);
// "cannot write the new copy", with the system's reason, as a copy_failure.
[[noreturn]] void copy_write_failed(int error);
// Where the file no longer holds what was read of it: it is left as it is.
[[noreturn]] void file_changed_underneath();

}  // namespace sampflip::fix

#endif
