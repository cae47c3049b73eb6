// Images opened through handles, a final reparse point not followed, and
// locked against other fixers by a named mutex, not a lock on the file, so
// that the file can be closed before its new copy is renamed over it while
// the mutex is still owned.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <memory>
#include <string>

#include "file_access.h"
#include "fix_failure.h"
#include "sentences.h"
#include "system/windows/handles.h"
#include "system/windows/wide.h"

namespace sampflip::fix {
namespace {

using system::errno_for;
using system::fail_with_code;
using system::handle_of;
using system::native;
using system::open_path;
using system::owned_handle;
using system::read_state;
using system::state_of;
using system::stream_over;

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

    // Takes the mutex if no other fixer owns it.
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

image_file::~image_file() { close(); }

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
            // The fixer that has it locked cannot put its new copy in place while
            // this handle is open.
            close();
            taken->take();
            stream_ = stream_over(open_regular(path_), _O_RDONLY | _O_BINARY, "rb");
            // A new copy in its place: that one is locked in turn.
            if (!same_file(state(), opened)) continue;
        }
        lock_held_ = std::move(taken);
        return true;
    }
}

bool image_file::lock_if_free() {
    auto taken = std::make_unique<fixer_lock>(state());
    if (!taken->try_take()) return false;
    lock_held_ = std::move(taken);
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

}  // namespace sampflip::fix
