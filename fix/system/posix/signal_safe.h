// What the handler of a signal that ends the run touches: the record of the
// copies not yet renamed, which it removes, and the signal that asked the
// run to stop. Async-signal-safe, and nothing here allocates.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_SIGNAL_SAFE_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_SIGNAL_SAFE_H

#include <cstddef>

namespace sampflip::fix::system {

// Records the copy `name` (`size` bytes, a NUL after them) in the folder
// open at `folder`, before the copy is created, so that no signal finds a
// copy it does not know; its slot, or -1 when the record is full or the
// name does not fit.
int hold_pending(int folder, const char *name, std::size_t size);
// Takes the slot out of the record; -1 is no slot.
void let_go_of_pending(int slot);

// The signal that asked the run to stop, or 0.
int stop_asked();

// Ends the process by `signal_number` with its default action.
void end_by(int signal_number);

extern "C" void on_ending_signal(int signal_number);

}  // namespace sampflip::fix::system

#endif
