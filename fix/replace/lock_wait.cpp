/*
 * Retries a non-blocking lock with a pause that doubles from 1 ms to at most 50 ms, and looks for
 * a stop request before each pause.
 */
#include "replace/lock_wait.h"

#include <algorithm>
#include <cerrno>

#include "fix_failure.h"
#include "sentences.h"

namespace sampflip::fix::replace {

// The pauses run 1000, 2000, 4000 … 32000, and then 50000 from there on.
unsigned next_lock_pause(unsigned pause_us) { return std::min(pause_us * 2, longest_lock_pause_us); }

bool wait_for_lock(const std::function<int()> &try_lock, const std::function<void()> &stop_if_asked,
                   const std::function<void(unsigned pause_us)> &pause) {
    for (unsigned pause_us = first_lock_pause_us;; pause_us = next_lock_pause(pause_us)) {
        const int error = try_lock();
        if (error == 0) return true;
        // An interrupted try is retried at once, but the loop's step still doubles the pause for
        // the next round.
        if (error == EINTR) continue;
        if (error == EOPNOTSUPP || error == ENOLCK) return false;
        if (error != EWOULDBLOCK) fail_with_errno(sentences::cannot_lock, error);
        stop_if_asked();
        pause(pause_us);
    }
}

}  // namespace sampflip::fix::replace
