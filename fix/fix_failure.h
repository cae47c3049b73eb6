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

// The sentence for a failed system call on `what`, with the system's reason.
[[noreturn]] void fail_with_errno(const std::string &what, int error);

}  // namespace sampflip::fix

#endif
