#include "byte_sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failure.h"

// Descriptors are written directly on POSIX systems; elsewhere, and for
// streams without one (memory streams), the bytes go through stdio.
#if !defined(_WIN32) && __has_include(<unistd.h>)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#define DRAVEL_WRITES_DESCRIPTORS 1
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not windows.h's macros
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
// windows.h first
#include <winternl.h>
#endif

namespace dravel {
namespace {

// Large enough that writes are few, small enough to stay in the processor's
// cache between the encoding of rows and the write that copies them out.
constexpr std::size_t buffer_capacity = std::size_t{1} << 18;
constexpr int pipe_capacity = 1 << 20;
// The streams followed at once; see the same limit for sources.
constexpr std::size_t most_sinks = 8;

#ifdef _WIN32
// Whether the volume that holds `file` has no room left for this user: a
// write cut short there failed for want of space, whatever the C run time
// says of it.
bool volume_full(std::FILE *file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    IO_STATUS_BLOCK status{};
    FILE_FS_FULL_SIZE_INFORMATION size{};
    return NtQueryVolumeInformationFile(handle, &status, &size, sizeof size, FileFsFullSizeInformation) >= 0 &&
           size.CallerAvailableAllocationUnits.QuadPart == 0;
}
#endif

// Never destroyed: the check at exit may still flush through it.
std::vector<std::unique_ptr<byte_sink>> &sinks() {
    static auto *all = new std::vector<std::unique_ptr<byte_sink>>;
    return *all;
}

byte_sink *cached = nullptr;
std::FILE *cached_file = nullptr;

}  // namespace

byte_sink::byte_sink(std::FILE *file, int descriptor) : file_(file), descriptor_(descriptor) {
#ifdef DRAVEL_WRITES_DESCRIPTORS
    struct stat status {};
    if (descriptor_ >= 0 && fstat(descriptor_, &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
#ifdef F_SETPIPE_SZ
    // A pipe that holds several buffer loads lets the reader drain one while
    // the next is made, instead of the two taking turns. The pipe stays as it
    // was if the system refuses.
    if (file == stdout && descriptor_ >= 0 && S_ISFIFO(status.st_mode)) fcntl(descriptor_, F_SETPIPE_SZ, pipe_capacity);
#endif
    if (descriptor_ >= 0) buffer_.reset(new unsigned char[buffer_capacity]);
    capacity_ = descriptor_ >= 0 ? buffer_capacity : 0;
#endif
}

byte_sink::~byte_sink() = default;

byte_sink &byte_sink::of(std::FILE *file) {
    if (file == cached_file && cached != nullptr) return *cached;
    return lookup(file);
}

byte_sink &byte_sink::lookup(std::FILE *file) {
    auto &all = sinks();
    auto found = std::find_if(all.begin(), all.end(), [file](const auto &sink) { return sink->file_ == file; });
    if (found == all.end()) {
        int descriptor = -1;
#ifdef DRAVEL_WRITES_DESCRIPTORS
        descriptor = fileno(file);
#endif
        if (all.size() == most_sinks) {
            // What the oldest holds still goes out, as far as it can.
            all.front()->write_out();
            all.erase(all.begin());
        }
        all.push_back(std::make_unique<byte_sink>(file, descriptor));
        found = all.end() - 1;
    } else if (!(*found)->same_stream(file)) {
        // The stream was closed and its address reused: what the old one
        // held is gone with it.
        int descriptor = (*found)->descriptor_ >= 0 ? fileno(file) : -1;
        *found = std::make_unique<byte_sink>(file, descriptor);
    }
    cached_file = file;
    cached = found->get();
    return *cached;
}

byte_sink &byte_sink::for_new_image(std::FILE *file) {
    // The cache answers without asking whether the stream is still the one
    // it was made for; rows may trust it, a new image may not.
    return lookup(file);
}

bool byte_sink::same_stream([[maybe_unused]] std::FILE *file) const {
#ifdef DRAVEL_WRITES_DESCRIPTORS
    if (descriptor_ < 0) return fileno(file) < 0;
    struct stat status {};
    return fileno(file) == descriptor_ && fstat(descriptor_, &status) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
#else
    return true;
#endif
}

void byte_sink::release_all() {
    // Only a failure releases the sinks: a write error on the way out would
    // change neither its message nor the exit status.
    for (const auto &sink : sinks()) {
        if (sink->descriptor_ >= 0)
            sink->write_out();
        else if (sink->waiting())
            (void)std::fflush(sink->file_);
    }
    sinks().clear();
    cached_file = nullptr;
    cached = nullptr;
}

byte_sink *byte_sink::find(std::FILE *file) {
    for (const auto &sink : sinks())
        if (sink->file_ == file) return sink.get();
    return nullptr;
}

void byte_sink::flush_all() {
    for (const auto &sink : sinks())
        if (sink->waiting()) sink->flush();
}

int byte_sink::flush_quietly(std::FILE *file) {
    for (const auto &sink : sinks())
        if (sink->file_ == file) {
            const int error = sink->write_out();
            if (error != 0) return error;
        }
    errno = 0;
    if (std::fflush(file) == 0 && !std::ferror(file)) return 0;
    const int error = pm_write_error(file);
    return error != 0 ? error : EIO;
}

void byte_sink::begin_image(std::uint32_t rows, std::size_t row_bytes) {
    if (used_ != 0) flush();
    handed_over_ = 0;
    flushed_ = 0;
    header_bytes_ = 0;
    in_header_ = true;
    rows_ = rows;
    row_bytes_ = row_bytes;
    row_ends_.clear();
    first_row_in_ends_ = 0;
    // Whatever the caller wrote through stdio precedes the image.
    if (descriptor_ >= 0) {
        errno = 0;
        if (std::fflush(file_) != 0) write_failed(0, pm_write_error(file_));
    }
}

void byte_sink::end_header() {
    header_bytes_ = handed_over_ + used_;
    in_header_ = false;
}

void byte_sink::end_row(std::uint32_t row) {
    if (row_bytes_ != 0) return;
    if (row_ends_.empty()) first_row_in_ends_ = row;
    row_ends_.push_back(handed_over_ + used_);
}

unsigned char *byte_sink::room(std::size_t count) {
    if (count > capacity_) return nullptr;
    if (capacity_ - used_ < count) flush();
    return buffer_.get() + used_;
}

void byte_sink::write(const void *bytes, std::size_t count) {
    if (descriptor_ < 0) {
        errno = 0;
        if (std::fwrite(bytes, 1, count, file_) != count) write_failed(handed_over_, pm_write_error(file_));
        handed_over_ += count;
        return;
    }
    if (capacity_ - used_ < count) flush();
    if (count <= capacity_) {
        std::memcpy(buffer_.get() + used_, bytes, count);
        used_ += count;
        return;
    }
    const int error = hand_over(static_cast<const unsigned char *>(bytes), count);
    if (error != 0) write_failed(handed_over_, error);
}

void byte_sink::flush() {
    if (descriptor_ < 0) {
        // Through stdio, the bytes since the last flush are all in question.
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) write_failed(flushed_, pm_write_error(file_));
        flushed_ = handed_over_;
        if (!row_ends_.empty()) first_row_in_ends_ += static_cast<std::uint32_t>(row_ends_.size());
        row_ends_.clear();
        return;
    }
    const int error = write_out();
    if (error != 0) write_failed(handed_over_, error);
}

int byte_sink::write_out() {
    if (descriptor_ < 0) return 0;
    const int error = hand_over(buffer_.get(), used_);
    if (error != 0) return error;
    used_ = 0;
    if (!row_ends_.empty()) first_row_in_ends_ += static_cast<std::uint32_t>(row_ends_.size());
    row_ends_.clear();
    return 0;
}

// Writes `count` bytes, counting each byte that gets out. Returns 0 or the
// error number; the bytes that did not get out stay first in `bytes`.
int byte_sink::hand_over(const unsigned char *bytes, std::size_t count) {
#ifdef DRAVEL_WRITES_DESCRIPTORS
    std::size_t done = 0;
    int error = 0;
    while (done < count) {
        const ssize_t put = ::write(descriptor_, bytes + done, count - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            handed_over_ += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by another program: wait for it.
            pollfd ready{descriptor_, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        error = put < 0 ? errno : EIO;
        break;
    }
    if (bytes == buffer_.get() && done != 0) {
        std::memmove(buffer_.get(), buffer_.get() + done, used_ - done);
        used_ -= done;
    }
    return error;
#else
    (void)bytes;
    (void)count;
    return 0;
#endif
}

void byte_sink::write_failed(std::uint64_t at, int error) {
    used_ = 0;  // what did not get out is not tried again
    const char *reason = error != 0 ? std::strerror(error) : "write error";
    if (in_header_ || at < header_bytes_) fail("cannot write the header to the output: %s", reason);
    std::uint64_t row = 0;
    if (row_bytes_ != 0) {
        row = (at - header_bytes_) / row_bytes_;
    } else {
        row = first_row_in_ends_;
        for (const std::uint64_t end : row_ends_)
            if (end <= at) ++row;
    }
    fail("cannot write row %llu of %u to the output: %s", static_cast<unsigned long long>(row) + 1, rows_, reason);
}

}  // namespace dravel

int pm_write_error(std::FILE *file) {
#ifdef _WIN32
    // Both asked first: each call below may change them. A pipe whose reader
    // has gone fails with ERROR_NO_DATA (ERROR_PIPE_NOT_CONNECTED under
    // wine); a write that a full disk cuts short succeeds in part, and the C
    // run time then makes up a reason of its own.
    const DWORD code = GetLastError();
    const int error = errno;
    if (code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_BROKEN_PIPE) return EPIPE;
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || dravel::volume_full(file)) return ENOSPC;
    return error;
#else
    (void)file;
    return errno;
#endif
}
