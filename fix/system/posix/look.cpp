// Looking at names: lstat, realpath, and the check through ".." that a
// folder lies where the walk found it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "file_access.h"
#include "fix_failure.h"
#include "sentences.h"
#include "system/posix/posix_state.h"

namespace sampflip::fix {
namespace system {
namespace {

// Held at the nearest end, with `exact` cleared, outside what 64 bits hold.
std::int64_t nanoseconds(const timespec &time, bool &exact) {
    std::int64_t ns = 0;
    if (!__builtin_mul_overflow(static_cast<std::int64_t>(time.tv_sec), std::int64_t{1'000'000'000}, &ns) &&
        !__builtin_add_overflow(ns, static_cast<std::int64_t>(time.tv_nsec), &ns))
        return ns;
    exact = false;
    return time.tv_sec < 0 ? INT64_MIN : INT64_MAX;
}

}  // namespace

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
    state.modified_ns = nanoseconds(status.st_mtim, state.times_exact);
    state.changed_ns = nanoseconds(status.st_ctim, state.times_exact);
    state.accessed_ns = nanoseconds(status.st_atim, state.times_exact);
    state.links = status.st_nlink;
    state.permissions = status.st_mode & 07777;
    state.owner = status.st_uid;
    state.group = status.st_gid;
    return state;
}

struct stat status_of(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0) fail_with_errno(sentences::cannot_look_at_file, errno);
    return status;
}

std::string folder_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in_folder(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace system

std::optional<file_state> look_at(const std::string &path, int &error) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        error = errno;
        return std::nullopt;
    }
    return system::state_from(status);
}

std::string link_target(const std::string &path) {
    const std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), &std::free);
    if (target == nullptr) {
        if (errno == ENOENT) throw fix_failure(sentences::link_leads_nowhere);
        fail_with_errno(sentences::cannot_follow_link, errno);
    }
    return target.get();
}

std::optional<file_state> folder_within(const std::string &path, const file_state &parent) {
#if defined(O_PATH)
    const int descriptor = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#else
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
#endif
    if (descriptor < 0) {
        // Without O_PATH, a folder that may not be read cannot be opened,
        // nor listed: nothing in it is reached.
        int error = errno;
        auto state = error == EACCES ? look_at(path, error) : std::nullopt;
        return state && state->kind == file_kind::directory ? state : std::nullopt;
    }
    // ".." from the folder itself, wherever the path went on the way. A
    // folder that may not be searched cannot be told from another, but
    // nothing can be written in it either.
    struct stat folder {};
    struct stat above {};
    const bool within =
        fstat(descriptor, &folder) == 0 &&
        (fstatat(descriptor, "..", &above, 0) == 0 ? same_file(system::state_from(above), parent) : errno == EACCES);
    ::close(descriptor);
    if (!within) return std::nullopt;
    return system::state_from(folder);
}

}  // namespace sampflip::fix
