// How a fixer waits for the lock that another fixer has on a file: in
// short pauses, growing to a bound, with a look between them at whether a
// signal asked the run to stop, rather than in one call that the signal's
// handler would only restart.
#ifndef SAMPFLIP_FIX_REPLACE_LOCK_WAIT_H
#define SAMPFLIP_FIX_REPLACE_LOCK_WAIT_H

#include <functional>

namespace sampflip::fix::replace {

inline constexpr unsigned first_lock_pause_us = 1000;
inline constexpr unsigned longest_lock_pause_us = 50'000;

// The pause after `pause_us`: twice as long, up to the bound.
[[nodiscard]] unsigned next_lock_pause(unsigned pause_us);

// Tries `try_lock` (flock(LOCK_EX | LOCK_NB): 0, or its error) until it
// takes the lock, calling `stop_if_asked` and then `pause` between tries.
// False where the system keeps no such locks; fails on any other error.
bool wait_for_lock(const std::function<int()> &try_lock, const std::function<void()> &stop_if_asked,
                   const std::function<void(unsigned pause_us)> &pause);

}  // namespace sampflip::fix::replace

#endif
