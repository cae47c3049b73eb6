// The first Ctrl-C, Ctrl-Break or closed console asks the run to stop at
// its next safe point; a second removes the copy being written and ends the
// process at once. The console's handler runs on a thread of its own, and
// finds the copy in the record kept here.
#ifndef SAMPFLIP_FIX_SYSTEM_WINDOWS_CONSOLE_H
#define SAMPFLIP_FIX_SYSTEM_WINDOWS_CONSOLE_H

#include <string>

namespace sampflip::fix::system {

// Held while a copy is created and recorded, in one step for the handler.
class pending_guard {
public:
    pending_guard();
    ~pending_guard();
    pending_guard(const pending_guard &) = delete;
    pending_guard &operator=(const pending_guard &) = delete;
};

// Records the copy being written, its path as native() gives it, while a
// pending_guard lives.
void record_pending(std::wstring path);
// Forgets it, once it is in place or removed.
void clear_pending();
// Removes the copy at `path`: a read-only file cannot be deleted until the
// attribute is off.
void remove_copy(const std::wstring &path);

}  // namespace sampflip::fix::system

#endif
