// The limit on open files (RLIMIT_NOFILE), raised where the process may, and
// the batch it leaves room for.
#include <sys/resource.h>

#include <algorithm>

#include "file_access.h"
#include "replace/batch_limits.h"

namespace sampflip::fix {

std::size_t new_copy::most_at_once() {
    static const std::size_t most = [] {
        constexpr auto wanted = static_cast<rlim_t>(replace::open_files_wanted);
        struct rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::size_t{1};
        // A process may raise its own limit up to the hard one.
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            struct rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        if (limit.rlim_cur == RLIM_INFINITY) return replace::most_copies;
        return replace::copies_within(limit.rlim_cur);
    }();
    return most;
}

}  // namespace sampflip::fix
