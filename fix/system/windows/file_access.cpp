// The Windows side of file_access.h. Windows has no inodes, no flock and no
// permission bits, and it will not replace a file that is open:
// - a file's identity is its volume's serial number and its file index, and
//   its times have 100 ns steps, all read through a handle;
// - links are reparse points that stand for another name (symbolic links and
//   junctions), opened as themselves and never followed in a walk;
// - fixers keep off each other's files with a named mutex, not a lock on the
//   file, so that the file can be closed before its new copy is renamed over
//   it while the mutex is still held;
// - the read-only attribute, with hidden and system, stands in for permission
//   bits;
// - the first Ctrl-C, Ctrl-Break or closed console asks the run to stop at
//   its next safe point; a second removes the copy being written and ends
//   the process at once.
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not windows.h's macros
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "dravel.h"
#include "file_access.h"
#include "fix_failure.h"
#include "native_path.h"
#include "replace/stop_rule.h"
#include "sentences.h"
#include "system/windows/rename_over.h"
#include "utf16.h"

namespace sampflip::fix {
namespace {

// The errno value for a system error code where one says the same; 0 where
// none does, and the system's own sentence is clearer.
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

HANDLE handle_of(std::FILE *stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// FILETIME counts 100 ns steps from 1601; file_state counts nanoseconds from
// 1970, as on POSIX. Times are compared, and with -k given back, which holds
// up to 2262.
constexpr std::uint64_t steps_from_1601_to_1970 = 116'444'736'000'000'000;
std::int64_t nanoseconds(std::uint64_t steps) {
    return static_cast<std::int64_t>((steps - steps_from_1601_to_1970) * 100);
}
LARGE_INTEGER steps_of(std::int64_t nanoseconds) {
    LARGE_INTEGER steps{};
    steps.QuadPart = static_cast<LONGLONG>(static_cast<std::uint64_t>(nanoseconds / 100) + steps_from_1601_to_1970);
    return steps;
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

// What a handle shows of its file, and its attributes; false with `code` set
// when it shows nothing.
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

file_state state_of(HANDLE file) {
    file_state state;
    DWORD attributes = 0;
    DWORD code = 0;
    if (!read_state(file, state, attributes, code)) fail_with_code(sentences::cannot_look_at_file, code);
    return state;
}

// `path` as the file functions take it: wide, and long (\\?\), so that no
// name is trimmed, taken for a device or cut at MAX_PATH.
std::wstring native(const std::string &path) { return wide_of(reachable_path(path)); }

// Every sharing allowed: another program may go on writing the file, or
// rename it, and the checks before the new copy is put in place see it.
// Another fixer's copy, just renamed over the file, is shared with no reader
// until that fixer has flushed and closed it, which takes moments: a file
// that is refused for sharing is tried again for a few seconds.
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

// `path` opened for reading, a final link not followed; anything but a
// regular file fails.
HANDLE open_regular(const std::string &path) {
    owned_handle file(open_path(path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!file.valid()) fail_with_code(sentences::cannot_open, GetLastError());
    file_state state;
    DWORD attributes = 0;
    DWORD code = 0;
    if (!read_state(file.get(), state, attributes, code)) fail_with_code(sentences::cannot_look, code);
    if (state.kind == file_kind::symbolic_link) throw fix_failure(sentences::became_a_link);
    if (state.kind == file_kind::directory) throw fix_failure(sentences::became("a folder"));
    if (state.kind != file_kind::regular) throw fix_failure(sentences::became(state.kind_name));
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return file.release();
    // Opened as a reparse point, a deduplicated or cloud file shows no bytes;
    // opened through its driver, it must still be the same file.
    owned_handle through(open_path(path, GENERIC_READ, 0));
    if (!through.valid()) fail_with_code(sentences::cannot_open, GetLastError());
    if (!same_file(state_of(through.get()), state)) throw fix_failure("was replaced while it was looked at");
    return through.release();
}

// A stdio stream over `file`, which it then owns.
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

// Held by a fixer from before it reads a file until after its new copy is
// in place. Named after the file's identity, in the session's namespace: it
// keeps off the fixers that one user runs, as flock does on POSIX. A fixer
// that dies leaves it abandoned, which the next one takes all the same.
class fixer_lock {
public:
    explicit fixer_lock(const file_state &state) : mutex_(CreateMutexA(nullptr, FALSE, name_for(state).c_str())) {
        if (!mutex_.valid()) fail_with_code(sentences::cannot_lock, GetLastError());
    }
    ~fixer_lock() {
        if (owned_) ReleaseMutex(mutex_.get());
    }
    fixer_lock(const fixer_lock &) = delete;
    fixer_lock &operator=(const fixer_lock &) = delete;

    // Takes the mutex if no other fixer holds it.
    bool try_take() { return take(0); }
    // In short waits, so that a run asked to stop does so at once.
    void take() {
        while (!take(50)) stop_if_asked();
    }

private:
    static std::string name_for(const file_state &state) {
        char name[64];
        (void)std::snprintf(name, sizeof name, "Local\\sampflip-fix-%llx-%llx",
                            static_cast<unsigned long long>(state.device),
                            static_cast<unsigned long long>(state.inode));
        return name;
    }
    bool take(DWORD milliseconds) {
        const DWORD result = WaitForSingleObject(mutex_.get(), milliseconds);
        if (result == WAIT_TIMEOUT) return false;
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) fail_with_code(sentences::cannot_lock, GetLastError());
        owned_ = true;
        return true;
    }

    owned_handle mutex_;
    bool owned_ = false;
};

// The lock each locked image_file holds. It outlives the file's stream,
// which is closed before the new copy is put in the file's place.
std::map<const image_file *, std::unique_ptr<fixer_lock>> &held_locks() {
    static std::map<const image_file *, std::unique_ptr<fixer_lock>> locks;
    return locks;
}

// The copy being written, for the console control handler, which runs on a
// thread of its own.
SRWLOCK pending_lock = SRWLOCK_INIT;
std::wstring pending_copy;

class pending_guard {
public:
    pending_guard() { AcquireSRWLockExclusive(&pending_lock); }
    ~pending_guard() { ReleaseSRWLockExclusive(&pending_lock); }
    pending_guard(const pending_guard &) = delete;
    pending_guard &operator=(const pending_guard &) = delete;
};

void clear_pending() {
    const pending_guard guard;
    pending_copy.clear();
}

// A read-only file cannot be deleted until the attribute is off.
void remove_copy(const std::wstring &path) {
    (void)SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFileW(path.c_str());
}

// The console event that asked the run to stop, plus one (CTRL_C_EVENT is
// 0); 0 while none has.
std::atomic<DWORD> stop_asked{0};

// Whether Windows ends the process as soon as the handler of `event`
// returns, or some seconds after it was sent, whatever the handler does.
bool ends_the_process(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// How long the handler of a closed console waits for the run to stop: Windows
// ends the process some 5 s after the event, and the copy must go before.
constexpr DWORD wait_for_the_stop_ms = 4000;

void remove_pending_for_good() {
    // Taken and never given back, so that no new copy is begun while the
    // process ends. The copy may still be open for writing; it was opened to
    // allow this, and goes when the process closes it.
    AcquireSRWLockExclusive(&pending_lock);
    if (!pending_copy.empty()) remove_copy(pending_copy);
}

// Runs on a thread of its own. The first event asks the run to stop at its
// next safe point, where its renames are made durable and its lines printed;
// end_as_stopped then ends the process. A second ends it at once: the copy
// goes, and the renames may go unreported.
BOOL WINAPI on_console_event(DWORD event) {
    DWORD none = 0;
    const bool asked_before = !stop_asked.compare_exchange_strong(none, event + 1);
    if (replace::step_for(asked_before, false) == replace::on_signal::ask_to_stop) {
        if (!ends_the_process(event)) return TRUE;
        // The process ends when this returns: the run has until then to
        // stop, and ends itself from its own thread once it has.
        Sleep(wait_for_the_stop_ms);
    }
    remove_pending_for_good();
    return FALSE;  // the next handler, the system's in the end, ends the process
}

}  // namespace

std::optional<file_state> look_at(const std::string &path, int &error) {
    // A device (\\.\COM1) is never opened to be looked at: opening one may
    // wait, or set it going. \\.\C:\photo.pgm is a file.
    const std::wstring reached = native(path);
    if (reached.starts_with(L"\\\\.\\") && reached.find(L'\\', 4) == std::wstring::npos) {
        file_state device;
        device.kind_name = "a device";
        return device;
    }
    // Backup semantics open a folder too.
    const owned_handle file(
        open_path(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    DWORD code = GetLastError();
    file_state state;
    DWORD attributes = 0;
    if (file.valid() && read_state(file.get(), state, attributes, code)) return state;
    error = errno_for(code) != 0 ? errno_for(code) : EIO;
    return std::nullopt;
}

std::string link_target(const std::string &path) {
    const owned_handle file(open_path(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (errno_for(code) == ENOENT) throw fix_failure(sentences::link_leads_nowhere);
        fail_with_code(sentences::cannot_follow_link, code);
    }
    // A long (\\?\) path, as the walk joins names onto.
    std::wstring target(MAX_PATH, L'\0');
    for (;;) {
        // Too small a buffer gets the length needed, its final null included.
        const DWORD length = GetFinalPathNameByHandleW(file.get(), target.data(), static_cast<DWORD>(target.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) fail_with_code(sentences::cannot_follow_link, GetLastError());
        const bool fits = length < target.size();
        target.resize(length);
        if (fits) return utf8_of(target);
    }
}

image_file::image_file(const std::string &path) : path_(path) {
    stream_ = stream_over(open_regular(path), _O_RDONLY | _O_BINARY, "rb");
    try {
        as_opened_ = state();
    } catch (const fix_failure &) {
        close();
        throw;
    }
}

int image_file::descriptor() const { return _fileno(stream_); }

std::FILE *image_file::stream() const { return stream_; }

image_file::~image_file() {
    close();
    held_locks().erase(this);
}

void image_file::close() {
    if (stream_ != nullptr) (void)std::fclose(stream_);  // read only: nothing to lose
    stream_ = nullptr;
}

file_state image_file::state() const { return state_of(handle_of(stream_)); }

bool image_file::lock() {
    for (;;) {
        const file_state opened = state();
        auto taken = std::make_unique<fixer_lock>(opened);
        if (!taken->try_take()) {
            // The fixer that holds it cannot put its new copy in place while
            // this handle is open.
            close();
            taken->take();
            stream_ = stream_over(open_regular(path_), _O_RDONLY | _O_BINARY, "rb");
            // A new copy in its place: that one is locked in turn.
            if (!same_file(state(), opened)) continue;
        }
        held_locks()[this] = std::move(taken);
        return true;
    }
}

bool image_file::lock_if_free() {
    auto taken = std::make_unique<fixer_lock>(state());
    if (!taken->try_take()) return false;
    held_locks()[this] = std::move(taken);
    return true;
}

// Names are reached through paths here: a folder swapped for a junction while
// the walk goes through it is not told from the folder.
std::optional<file_state> folder_within(const std::string &path, const file_state & /*parent*/) {
    int error = 0;
    auto state = look_at(path, error);
    if (!state || state->kind != file_kind::directory) return std::nullopt;
    return state;
}

// The command line refuses a backup suffix here: Windows cannot give the
// file another name as the copy takes its place, in one step.
new_copy::new_copy(const std::string &path, const file_state * /*folder*/, std::string /*backup_suffix*/,
                   copy_terms terms)
    : path_(path), terms_(terms) {
    // An encrypted file's bytes are never written out in the clear.
    const DWORD original = GetFileAttributesW(native(path).c_str());
    const DWORD encrypted = original != INVALID_FILE_ATTRIBUTES ? original & FILE_ATTRIBUTE_ENCRYPTED : 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    {
        // Created and recorded in one step for the control handler. Shared
        // for deletion, so that the handler can remove it while it is open.
        const pending_guard guard;
        for (int attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
            temporary_ = temporary_name(path, random_tag());
            // Its own handle gives it the original's access list at the end,
            // and renames it. No one else may read it while it is written,
            // as no one may on POSIX systems.
            file = CreateFileW(native(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                               FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               encrypted != 0 ? encrypted : FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD code = GetLastError();
            if (file == INVALID_HANDLE_VALUE && (code != ERROR_FILE_EXISTS || attempt == 99))
                fail_with_code(sentences::cannot_create_copy, code);
        }
        pending_copy = native(temporary_);
    }
    BY_HANDLE_FILE_INFORMATION made{};
    if (encrypted != 0 && (!GetFileInformationByHandle(file, &made) || (made.dwFileAttributes & encrypted) == 0)) {
        CloseHandle(file);
        remove_copy(native(temporary_));
        clear_pending();
        throw fix_failure("is encrypted, and its new copy could not be; it is left as it stands");
    }
    try {
        stream_ = stream_over(file, _O_WRONLY | _O_BINARY, "wb");
    } catch (const fix_failure &) {
        remove_copy(native(temporary_));
        clear_pending();
        throw;
    }
}

new_copy::~new_copy() {
    if (stream_ != nullptr) (void)std::fclose(stream_);  // abandoned: what it holds is of no use
    if (!placed_) {
        remove_copy(native(temporary_));
        clear_pending();
    }
}

namespace {

// What Windows has for permission bits: the read-only attribute, and with it
// hidden, system and not indexed. The archive bit is set, not copied, so that
// a backup that cleared it sees the new bytes.
DWORD attributes_for_copy(const image_file &original) {
    BY_HANDLE_FILE_INFORMATION wanted{};
    if (!GetFileInformationByHandle(handle_of(original.stream()), &wanted))
        fail_with_code(sentences::cannot_look_at_file, GetLastError());
    constexpr DWORD kept =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    return (wanted.dwFileAttributes & kept) | FILE_ATTRIBUTE_ARCHIVE;
}

}  // namespace

std::uint64_t new_copy::finish(const image_file &original) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        fail_with_errno("cannot write " + described(), pm_write_error(stream_));
    const HANDLE copy = handle_of(stream_);
    // Read-only only for the rename itself, so that a copy that a kill leaves
    // behind can be removed like any other file.
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = attributes_for_copy(original) & ~DWORD{FILE_ATTRIBUTE_READONLY};
    // With -k, the file's times as it was opened, before its reading moved
    // the access time, set through the handle after the last write: a time
    // set on a handle is no longer moved by what is done through it, so the
    // flush and the rename leave it.
    if (terms_.keep_times) {
        basic.LastWriteTime = steps_of(original.as_opened().modified_ns);
        basic.LastAccessTime = steps_of(original.as_opened().accessed_ns);
    }
    if (!SetFileInformationByHandle(copy, FileBasicInfo, &basic, sizeof basic))
        fail_with_code("cannot set its new copy's attributes", GetLastError());
    // As open as the file, and no more, whatever the folder gives new files.
    const DWORD code = copy_access_list(handle_of(original.stream()), copy);
    if (code != ERROR_SUCCESS) fail_with_code("cannot give its new copy the file's access list", code);
    if (!FlushFileBuffers(copy)) fail_with_code("cannot flush its new copy to the disk", GetLastError());
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(copy, &size)) fail_with_code("cannot look at its new copy", GetLastError());
    return static_cast<std::uint64_t>(size.QuadPart);
}

void new_copy::put_in_place(image_file &original, const file_state &as_read) {
    int error = 0;
    const auto named = look_at(path_, error);
    if (!unchanged(as_read, original.state()) || !named || !same_file(*named, as_read))
        throw fix_failure(sentences::changed_meanwhile);
    const DWORD attributes = attributes_for_copy(original);
    // Windows replaces no file that is open, this fixer's own handle
    // included; the lock stays held until the image_file is gone.
    original.close();
    bool read_only_refused = false;
    const DWORD code =
        rename_over(handle_of(stream_), native(temporary_), native(path_), attributes, read_only_refused);
    if (code != ERROR_SUCCESS) {
        if (read_only_refused)
            throw fix_failure(
                "is read-only, and this version of Windows replaces a read-only file only after making it "
                "writable, which a crash could leave so; it is left as it stands");
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            fail_with_code("cannot put its new copy in place (another program may have it open)", code);
        fail_with_code(sentences::cannot_put_in_place, code);
    }
    placed_ = true;
    clear_pending();
}

// Each copy is flushed as it is finished: one at a time, so one at a time
// they go.
std::vector<std::string> new_copy::make_durable(const std::vector<new_copy *> &copies,
                                                const std::vector<new_copy *> &placed, std::vector<bool> &renamed) {
    renamed.assign(placed.size(), false);
    return std::vector<std::string>(copies.size());
}

bool new_copy::flushes_renames_with_copies() { return false; }

std::vector<std::string> new_copy::make_renames_durable(const std::vector<new_copy *> &copies) {
    std::vector<std::string> warnings(copies.size());
    for (std::size_t i = 0; i < copies.size(); ++i) {
        new_copy &copy = *copies[i];
        // A rename through the handle is made durable by flushing the file
        // that now holds the name.
        const bool flushed = FlushFileBuffers(handle_of(copy.stream_)) != 0;
        const DWORD flush_code = GetLastError();
        (void)std::fclose(copy.stream_);  // written and flushed already; now the file itself
        copy.stream_ = nullptr;
        if (!flushed) warnings[i] = "its new name could not be flushed to the disk: " + system_sentence(flush_code);
    }
    return warnings;
}

std::size_t new_copy::most_at_once() { return 1; }

// Windows tells only by trying.
void new_copy::check_possible(const std::string & /*path*/, const copy_terms & /*terms*/) {}

void stop_on_signals() { (void)SetConsoleCtrlHandler(on_console_event, TRUE); }

int stop_signal() { return static_cast<int>(stop_asked.load()); }

std::string stop_signal_name() {
    switch (stop_asked.load() - 1) {
        case CTRL_C_EVENT: return "Ctrl-C";
        case CTRL_BREAK_EVENT: return "Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "a closed console";
        case CTRL_LOGOFF_EVENT: return "the user's logoff";
        case CTRL_SHUTDOWN_EVENT: return "a shutdown";
        default: return "a console event";
    }
}

// The status of a process that an unhandled Ctrl-C ends, whatever stopped it.
void end_as_stopped() { ExitProcess(STATUS_CONTROL_C_EXIT); }

// A copy is put in place in one step, by its handle: nothing to hold back.
void hold_signals() {}
void release_signals() {}

// The standard handles are not numbers that a file opened later could take.
void keep_standard_descriptors_taken() {}

}  // namespace sampflip::fix
