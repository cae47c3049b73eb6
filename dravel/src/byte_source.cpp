#include "byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "byte_sink.h"
#include "failure.h"

// The descriptor is read directly where the C library lets the bytes that
// its own buffer holds be taken over first (glibc); elsewhere the stream is
// read through stdio, a row at a time.
#if defined(__GLIBC__) && __has_include(<unistd.h>)
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#define DRAVEL_READS_DESCRIPTORS 1
#elif defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace dravel {
namespace {

// A descriptor is read a large load at a time, though not so large that the
// load falls out of the processor's cache before its rows are decoded (1 MiB
// loads cost more than 256 KiB ones); through stdio only what is asked for is
// read, so a small buffer that grows will do.
constexpr std::size_t descriptor_capacity = std::size_t{1} << 18;
constexpr std::size_t stdio_capacity = std::size_t{1} << 12;
// The streams followed at once. A caller whose error handler throws may leave
// an image unfinished and close its stream, which the library cannot see; the
// oldest source then makes way.
constexpr std::size_t most_sources = 8;

// Never destroyed: the check at exit may still flush through it.
std::vector<std::unique_ptr<byte_source>> &sources() {
    static auto *all = new std::vector<std::unique_ptr<byte_source>>;
    return *all;
}

#ifdef DRAVEL_READS_DESCRIPTORS
// The bytes that `file`'s buffer holds, read from the descriptor but not yet
// by anyone; nullopt when they cannot be counted (an ungetc is pending).
std::optional<std::size_t> stdio_read_ahead(std::FILE *file) {
    constexpr int in_backup_area = 0x100;  // glibc's _IO_IN_BACKUP: ungetc's area
    if (file->_IO_write_ptr > file->_IO_write_base || (file->_flags & in_backup_area) != 0) return std::nullopt;
    return static_cast<std::size_t>(file->_IO_read_end - file->_IO_read_ptr);
}
#endif

}  // namespace

byte_source::byte_source(std::FILE *file, int descriptor) : file_(file), descriptor_(descriptor) {
#ifdef DRAVEL_READS_DESCRIPTORS
    struct stat status {};
    // A regular file read through stdio (taken with an ungetc pending) has a
    // size that bounds its header all the same.
    const int own = descriptor_ >= 0 ? descriptor_ : fileno(file);
    if (own >= 0 && fstat(own, &status) == 0) {
        regular_ = S_ISREG(status.st_mode);
        device_ = status.st_dev;
        inode_ = status.st_ino;
    }
#elif defined(_WIN32)
    // Read through stdio; a regular file still never keeps a reader waiting.
    struct _stat64 status {};
    const int number = _fileno(file_);
    regular_ = number >= 0 && _fstat64(number, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG;
#endif
}

byte_source::~byte_source() = default;

byte_source &byte_source::lookup(std::FILE *file) {
    for (const auto &source : sources())
        if (source->file_ == file) {
            cached_file_ = file;
            cached_ = source.get();
            return *source;
        }
    int descriptor = -1;
    std::size_t taken_over = 0;
#ifdef DRAVEL_READS_DESCRIPTORS
    const auto buffered = stdio_read_ahead(file);
    if (buffered) {
        descriptor = fileno(file);
        taken_over = *buffered;
    }
#endif
    auto source = std::make_unique<byte_source>(file, descriptor);
    if (taken_over != 0) {
        source->capacity_ = std::max(descriptor_capacity, taken_over);
        source->buffer_.reset(new unsigned char[source->capacity_]);
        // Exactly what the buffer holds: stdio copies it without a read.
        source->end_ = std::fread(source->buffer_.get(), 1, taken_over, file);
    }
#ifdef DRAVEL_READS_DESCRIPTORS
    // An input stream's flush forgets the offset that stdio keeps for the
    // descriptor, which reads behind its back make stale.
    // It cannot fail in a way that matters: the stream is not read again.
    if (descriptor >= 0) (void)std::fflush(file);
#endif
    if (sources().size() == most_sources) sources().erase(sources().begin());
    sources().push_back(std::move(source));
    cached_file_ = file;
    cached_ = sources().back().get();
    return *cached_;
}

bool byte_source::same_stream(std::FILE *file) const {
    // Through stdio only what was asked for is read, so nothing is lost by
    // starting afresh; and a memory stream has no identity to check.
    if (descriptor_ < 0) return false;
#ifdef DRAVEL_READS_DESCRIPTORS
    struct stat status {};
    return fileno(file) == descriptor_ && fstat(descriptor_, &status) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
#else
    (void)file;
    return false;
#endif
}

byte_source &byte_source::for_new_image(std::FILE *file) {
    auto &all = sources();
    for (auto it = all.begin(); it != all.end(); ++it)
        if ((*it)->file_ == file) {
            if ((*it)->same_stream(file) && !(*it)->ended_) return **it;
            if (cached_ == it->get()) cached_file_ = nullptr, cached_ = nullptr;
            all.erase(it);
            break;
        }
    return lookup(file);
}

void byte_source::release_all() {
    sources().clear();
    cached_file_ = nullptr;
    cached_ = nullptr;
}

byte_source *byte_source::find(std::FILE *file) {
    for (const auto &source : sources())
        if (source->file_ == file) return source.get();
    return nullptr;
}

void byte_source::end_image(std::FILE *file, bool space_may_follow) {
    auto &all = sources();
    for (auto it = all.begin(); it != all.end(); ++it)
        if ((*it)->file_ == file) {
            if (!(*it)->move_back_to_first_unconsumed()) {
                (*it)->space_may_lead_ = space_may_follow;
                return;
            }
            if (cached_ == it->get()) cached_file_ = nullptr, cached_ = nullptr;
            all.erase(it);
            return;
        }
}

bool byte_source::move_back_to_first_unconsumed() {
#ifdef DRAVEL_READS_DESCRIPTORS
    if (descriptor_ >= 0) {
        const off_t position = lseek(descriptor_, 0, SEEK_CUR);
        if (position < 0) return false;
        return std::fseek(file_, position - static_cast<off_t>(available()), SEEK_SET) == 0;
    }
#elif defined(_WIN32)
    // The C run time reads ahead of what it hands out, and the descriptor's
    // offset stays there until a seek puts it back, even when the library
    // holds nothing. Only a file is sought: the run time may take a seek on a
    // pipe for a success and drop what it read ahead.
    if (regular_) return std::fseek(file_, -static_cast<long>(available()), SEEK_CUR) == 0;
#endif
    return available() == 0 || std::fseek(file_, -static_cast<long>(available()), SEEK_CUR) == 0;
}

std::optional<std::uint64_t> byte_source::bytes_left() const {
#ifdef DRAVEL_READS_DESCRIPTORS
    struct stat status {};
    if (!regular_ || fstat(fileno(file_), &status) != 0) return std::nullopt;
    // Through stdio, only stdio's position counts what its buffer and a
    // pushed-back byte hold.
    const off_t position = descriptor_ >= 0 ? lseek(descriptor_, 0, SEEK_CUR) : ftello(file_);
    if (position < 0 || status.st_size < position) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size - position) + available();
#elif defined(_WIN32)
    // Read through stdio, whose position counts what it has handed out.
    struct _stat64 status {};
    const int descriptor = _fileno(file_);
    if (descriptor < 0 || _fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return std::nullopt;
    const __int64 position = _ftelli64(file_);
    if (position < 0 || status.st_size < position) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size - position) + available();
#else
    return std::nullopt;
#endif
}

// Makes room for `count` bytes from data() on. The buffer grows only when it
// is full of bytes that have arrived, so that what it costs follows what the
// input holds, not what a header claims.
void byte_source::make_room(std::size_t count) {
    if (buffer_ == nullptr) {
        capacity_ = descriptor_ >= 0 ? descriptor_capacity : stdio_capacity;
        buffer_.reset(new unsigned char[capacity_]);
    }
    if (capacity_ - begin_ >= count && end_ < capacity_) return;
    if (begin_ != 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, available());
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ < capacity_) return;
    const std::size_t grown = std::min(count, capacity_ * 2);
    std::unique_ptr<unsigned char[]> larger(new unsigned char[grown]);
    std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = grown;
}

std::size_t byte_source::fill(std::size_t count, std::uint64_t offset) {
    while (available() < count && !ended_) {
        make_room(count);
        if (descriptor_ >= 0)
            read_descriptor(offset);
        else
            read_stdio(count - available(), offset);
    }
    return available();
}

void byte_source::read_descriptor([[maybe_unused]] std::uint64_t offset) {
#ifdef DRAVEL_READS_DESCRIPTORS
    // A regular file never keeps a reader waiting; anything else might.
    if (!regular_) byte_sink::flush_all();
    for (;;) {
        const ssize_t got = read(descriptor_, buffer_.get() + end_, capacity_ - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return;
        }
        if (got == 0) {
            ended_ = true;
            return;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A descriptor left non-blocking by another program: wait for it.
            pollfd ready{descriptor_, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        fail("cannot read input at byte offset %llu: %s", static_cast<unsigned long long>(offset) + available(),
             std::strerror(errno));
    }
#endif
}

void byte_source::read_stdio(std::size_t wanted, std::uint64_t offset) {
    // Whether stdio would wait cannot be told: hand out what is held first.
    byte_sink::flush_all();
    wanted = std::min(wanted, capacity_ - end_);
    errno = 0;
    const std::size_t got = std::fread(buffer_.get() + end_, 1, wanted, file_);
    end_ += got;
    if (got == wanted) return;
    if (std::ferror(file_))
        fail("cannot read input at byte offset %llu: %s", static_cast<unsigned long long>(offset) + available(),
             errno != 0 ? std::strerror(errno) : "read error");
    ended_ = true;
}

}  // namespace dravel
