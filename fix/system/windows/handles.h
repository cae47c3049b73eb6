// What the Windows files share: system error codes in the program's
// sentences, handles that close themselves, what a handle shows of its file,
// and paths as the file functions take them. Windows has no inodes: a file's
// identity is its volume's serial number and its file index, and its times
// have 100 ns steps, all read through a handle. Links are reparse points
// that stand for another name (symbolic links and junctions), opened as
// themselves and never followed in a walk.
#ifndef SAMPFLIP_FIX_SYSTEM_WINDOWS_HANDLES_H
#define SAMPFLIP_FIX_SYSTEM_WINDOWS_HANDLES_H

#include "system/windows/windows_api.h"

#include <cstdio>
#include <string>

#include "system/file_state.h"

namespace sampflip::fix::system {

// The errno value for a system error code where one says the same; 0 where
// none does, and the system's own sentence is clearer.
int errno_for(DWORD code);
// The system's sentence for `code`, in UTF-8, as the report is.
std::string system_sentence(DWORD code);
// Fails with the sentence for `what` and the system's reason.
[[noreturn]] void fail_with_code(const std::string &what, DWORD code);

class owned_handle {
public:
    explicit owned_handle(HANDLE handle) : handle_(handle) {}
    ~owned_handle() {
        if (valid()) CloseHandle(handle_);
    }
    owned_handle(const owned_handle &) = delete;
    owned_handle &operator=(const owned_handle &) = delete;

    [[nodiscard]] HANDLE get() const { return handle_; }
    // CreateFile fails with INVALID_HANDLE_VALUE, CreateMutex with null.
    [[nodiscard]] bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

HANDLE handle_of(std::FILE *stream);

// What a handle shows of its file, and its attributes; false with `code` set
// when it shows nothing.
bool read_state(HANDLE file, file_state &state, DWORD &attributes, DWORD &code);
file_state state_of(HANDLE file);
// A time of file_state as FILE_BASIC_INFO takes it: 100 ns steps from 1601.
LARGE_INTEGER file_time_of(std::int64_t nanoseconds_since_1970);

// `path` as the file functions take it: wide, and long (\\?\), so that no
// name is trimmed, taken for a device or cut at MAX_PATH.
std::wstring native(const std::string &path);

// Every sharing allowed: another program may go on writing the file, or
// rename it, and the checks before the new copy is put in place see it.
// Another fixer's copy, just renamed over the file, is shared with no reader
// until that fixer has flushed and closed it, which takes moments: a file
// that is refused for sharing is tried again for a few seconds.
HANDLE open_path(const std::string &path, DWORD access, DWORD flags);

// A stdio stream over `file`, which it then owns.
std::FILE *stream_over(HANDLE file, int flags, const char *mode);

}  // namespace sampflip::fix::system

#endif
