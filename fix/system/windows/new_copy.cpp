// A new copy made beside its file with CreateFileW, given the file's
// attributes (the read-only attribute, with hidden and system, stands in for
// permission bits) and access list, and renamed over it through its own
// handle: Windows will not replace a file that is open, so the file is
// closed first, its lock still held.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "dravel.h"
#include "file_access.h"
#include "fix_failure.h"
#include "sentences.h"
#include "system/windows/console.h"
#include "system/windows/handles.h"
#include "system/windows/rename_over.h"

namespace sampflip::fix {

// Windows keeps nothing of a copy beyond its names and stream.
struct new_copy::system_part {};

using system::clear_pending;
using system::fail_with_code;
using system::handle_of;
using system::native;
using system::pending_guard;
using system::remove_copy;
using system::stream_over;
using system::system_sentence;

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
        system::record_pending(native(temporary_));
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
        fail_with_errno(sentences::cannot_write(described()), pm_write_error(stream_));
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
        basic.LastWriteTime = system::file_time_of(original.as_opened().modified_ns);
        basic.LastAccessTime = system::file_time_of(original.as_opened().accessed_ns);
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

}  // namespace sampflip::fix
