#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "file_access.h"
#include "fix_failure.h"

namespace sampflip::fix {
namespace {

std::int64_t nanoseconds(const timespec &time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

file_state state_from(const struct stat &status) {
    file_state state;
    const mode_t type = status.st_mode & S_IFMT;
    switch (type) {
        case S_IFREG:
            state.kind = file_kind::regular;
            state.kind_name = "a regular file";
            break;
        case S_IFDIR:
            state.kind = file_kind::directory;
            state.kind_name = "a folder";
            break;
        case S_IFLNK:
            state.kind = file_kind::symbolic_link;
            state.kind_name = "a symbolic link";
            break;
        case S_IFIFO: state.kind_name = "a FIFO"; break;
        case S_IFCHR: state.kind_name = "a character device"; break;
        case S_IFBLK: state.kind_name = "a block device"; break;
        case S_IFSOCK: state.kind_name = "a socket"; break;
        default: state.kind_name = "not a regular file"; break;
    }
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.size = static_cast<std::uint64_t>(status.st_size);
    state.modified_ns = nanoseconds(status.st_mtim);
    state.changed_ns = nanoseconds(status.st_ctim);
    state.links = status.st_nlink;
    return state;
}

struct stat status_of(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) fail_with_errno("cannot look at the file", errno);
    return status;
}

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The copy being written, for the signal handler: a fixed buffer, since the
// handler may touch nothing that allocates.
char pending_copy[PATH_MAX + 1];
volatile std::sig_atomic_t copy_pending = 0;

void set_pending(const std::string &path) {
    copy_pending = 0;
    if (path.size() >= sizeof pending_copy) return;  // cannot be, with PATH_MAX
    std::memcpy(pending_copy, path.c_str(), path.size() + 1);
    copy_pending = 1;
}

extern "C" void remove_pending_and_raise(int signal_number) {
    if (copy_pending != 0) unlink(pending_copy);
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

}  // namespace

std::optional<file_state> look_at(const std::string &path, int &error) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        error = errno;
        return std::nullopt;
    }
    return state_from(status);
}

std::string link_target(const std::string &path) {
    const std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), &std::free);
    if (target == nullptr) {
        if (errno == ENOENT) throw fix_failure("a symbolic link that leads to no file");
        fail_with_errno("cannot follow the symbolic link", errno);
    }
    return target.get();
}

image_file::image_file(const std::string &path) : path_(path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP) throw fix_failure("became a symbolic link while it was looked at; it is not followed");
        fail_with_errno("cannot open", errno);
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        ::close(descriptor);
        fail_with_errno("cannot look at", error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw fix_failure(std::string("became ") + state_from(status).kind_name + " while it was looked at");
    }
    stream_ = fdopen(descriptor, "rb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(descriptor);
        fail_with_errno("cannot open", error);
    }
}

image_file::~image_file() { close(); }

void image_file::close() {
    if (stream_ != nullptr) (void)std::fclose(stream_);  // read only: nothing to lose
    stream_ = nullptr;
}

file_state image_file::state() const { return state_from(status_of(fileno(stream_))); }

bool image_file::lock() {
    for (;;) {
        if (flock(fileno(stream_), LOCK_EX) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == ENOLCK) return false;
        fail_with_errno("cannot lock", errno);
    }
}

new_copy::new_copy(const std::string &path) : path_(path) {
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary_ = temporary_name(path, random_tag());
        descriptor = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && (errno != EEXIST || attempt == 99))
            fail_with_errno("cannot create its new copy in its folder", errno);
    }
    set_pending(temporary_);
    stream_ = fdopen(descriptor, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(descriptor);
        unlink(temporary_.c_str());
        copy_pending = 0;
        fail_with_errno("cannot write its new copy", error);
    }
}

new_copy::~new_copy() {
    if (stream_ != nullptr) (void)std::fclose(stream_);  // abandoned: what it holds is of no use
    if (!placed_) {
        unlink(temporary_.c_str());
        copy_pending = 0;
    }
}

std::uint64_t new_copy::finish(const image_file &original) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail_with_errno("cannot write its new copy", errno);
    const int descriptor = fileno(stream_);
    const struct stat wanted = status_of(fileno(original.stream()));
    const struct stat made = status_of(descriptor);
    // Only a privileged process may give a file away; an owner may still
    // pass it to a group of its own.
    if ((made.st_uid != wanted.st_uid || made.st_gid != wanted.st_gid) &&
        fchown(descriptor, wanted.st_uid, wanted.st_gid) != 0)
        (void)fchown(descriptor, static_cast<uid_t>(-1), wanted.st_gid);
    if (fchmod(descriptor, wanted.st_mode & 07777) != 0)
        fail_with_errno("cannot set its new copy's permissions", errno);
    if (fsync(descriptor) != 0) fail_with_errno("cannot flush its new copy to the disk", errno);
    return static_cast<std::uint64_t>(status_of(descriptor).st_size);
}

void new_copy::put_in_place(image_file &original, const file_state &as_read) {
    int error = 0;
    const auto named = look_at(path_, error);
    if (!unchanged(as_read, original.state()) || !named || !same_file(*named, as_read))
        throw fix_failure("another program changed it while it was being fixed; its bytes are left as they stand");
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) fail_with_errno("cannot put its new copy in place", errno);
    placed_ = true;
    copy_pending = 0;
    (void)std::fclose(stream_);  // written, flushed and synced already
    stream_ = nullptr;
    // The rename is durable once the folder is on the disk too; a file
    // system that cannot sync a folder says so with EINVAL.
    const int folder = open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail_with_errno("was fixed, but its folder cannot be opened to flush it to the disk", errno);
    const int synced = fsync(folder);
    const int sync_error = errno;
    ::close(folder);
    if (synced != 0 && sync_error != EINVAL)
        fail_with_errno("was fixed, but its folder cannot be flushed to the disk", sync_error);
}

void remove_copies_on_signals() {
    for (const int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        struct sigaction current {};
        // A signal that the caller ignores stays ignored.
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_pending_and_raise;
        sigemptyset(&action.sa_mask);
        (void)sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace sampflip::fix
