// The helpers that handles.h declares.
#include "system/windows/handles.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>

#include "fix_failure.h"
#include "native_path.h"
#include "sentences.h"
#include "system/windows/wide.h"

namespace sampflip::fix::system {
namespace {

// FILETIME counts 100 ns steps from 1601; file_state counts nanoseconds from
// 1970, as on POSIX. Times are compared, and with -k given back
// (file_time_of), which holds up to 2262.
constexpr std::uint64_t steps_from_1601_to_1970 = 116'444'736'000'000'000;
std::int64_t nanoseconds(std::uint64_t steps) {
    return static_cast<std::int64_t>((steps - steps_from_1601_to_1970) * 100);
}

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// A reparse point that stands for another name: a symbolic link or a
// junction. Other reparse points (deduplicated files, cloud placeholders)
// are files whose bytes a driver serves. One whose tag cannot be read is
// taken for a link, which is never followed.
bool stands_for_another_name(HANDLE file, DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
           IsReparseTagNameSurrogate(tag.ReparseTag);
}

}  // namespace

int errno_for(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return ENOENT;
        case ERROR_ACCESS_DENIED: return EACCES;
        // A name with a character that Windows allows in none, such as '?'
        // or, under wine, a control character of a Unix name.
        case ERROR_INVALID_NAME: return EINVAL;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return 0;
    }
}

// In UTF-8, as the report is.
std::string system_sentence(DWORD code) {
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string sentence =
        length != 0 ? utf8_of(std::wstring_view(text, length)) : "system error " + std::to_string(code);
    LocalFree(text);
    // The system's sentences end with a full stop and a line break, which
    // the report adds or leaves out itself.
    while (!sentence.empty() &&
           (sentence.back() == '\n' || sentence.back() == '\r' || sentence.back() == '.' || sentence.back() == ' '))
        sentence.pop_back();
    return sentence;
}

[[noreturn]] void fail_with_code(const std::string &what, DWORD code) {
    const int error = errno_for(code);
    if (error != 0) fail_with_errno(what, error);
    throw fix_failure(what + ": " + system_sentence(code));
}

HANDLE handle_of(std::FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

bool read_state(HANDLE file, file_state &state, DWORD &attributes, DWORD &code) {
    state = file_state{};
    attributes = 0;
    switch (GetFileType(file)) {
        case FILE_TYPE_DISK: break;
        case FILE_TYPE_CHAR: state.kind_name = "a character device"; return true;
        case FILE_TYPE_PIPE: state.kind_name = "a pipe"; return true;
        default: state.kind_name = "not a regular file"; return true;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information)) {
        code = GetLastError();
        return false;
    }
    attributes = information.dwFileAttributes;
    if (stands_for_another_name(file, attributes))
        state.kind = file_kind::symbolic_link;
    else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        state.kind = file_kind::directory;
    else
        state.kind = file_kind::regular;
    state.device = information.dwVolumeSerialNumber;
    state.inode = joined(information.nFileIndexHigh, information.nFileIndexLow);
    state.size = joined(information.nFileSizeHigh, information.nFileSizeLow);
    state.modified_ns =
        nanoseconds(joined(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime));
    state.accessed_ns =
        nanoseconds(joined(information.ftLastAccessTime.dwHighDateTime, information.ftLastAccessTime.dwLowDateTime));
    state.links = information.nNumberOfLinks;
    // The time of the last change to the file's bytes or attributes, which
    // no program sets back as one may set back the time of the last write.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        state.changed_ns = nanoseconds(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart));
    return true;
}

LARGE_INTEGER file_time_of(std::int64_t nanoseconds_since_1970) {
    LARGE_INTEGER steps{};
    steps.QuadPart =
        static_cast<LONGLONG>(static_cast<std::uint64_t>(nanoseconds_since_1970 / 100) + steps_from_1601_to_1970);
    return steps;
}

file_state state_of(HANDLE file) {
    file_state state;
    DWORD attributes = 0;
    DWORD code = 0;
    if (!read_state(file, state, attributes, code)) fail_with_code(sentences::cannot_look_at_file, code);
    return state;
}

std::wstring native(const std::string &path) { return wide_of(reachable_path(path)); }

HANDLE open_path(const std::string &path, DWORD access, DWORD flags) {
    constexpr int tries = 250;
    constexpr DWORD pause_ms = 20;
    for (int attempt = 1;; ++attempt) {
        const HANDLE file =
            CreateFileW(native(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION || attempt == tries) return file;
        Sleep(pause_ms);
    }
}

std::FILE *stream_over(HANDLE file, int flags, const char *mode) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
    if (descriptor < 0) {
        const int error = errno;
        CloseHandle(file);
        fail_with_errno(sentences::cannot_open, error);
    }
    std::FILE *stream = _fdopen(descriptor, mode);
    if (stream == nullptr) {
        const int error = errno;
        _close(descriptor);
        fail_with_errno(sentences::cannot_open, error);
    }
    return stream;
}

}  // namespace sampflip::fix::system
