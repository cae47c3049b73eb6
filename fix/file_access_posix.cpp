#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_access.h"
#include "fix_failure.h"
#include "report.h"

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
    state.permissions = status.st_mode & 07777;
    state.owner = status.st_uid;
    state.group = status.st_gid;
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

std::string name_in_folder(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// The copies not yet renamed, for the signal handler: fixed storage, since
// the handler may touch nothing that allocates, and names relative to their
// folder's descriptor, which follows the folder wherever it is moved.
struct pending_copy {
    int folder = -1;
    char name[NAME_MAX + 1] = {};
    volatile std::sig_atomic_t held = 0;
};
constexpr int most_pending = 1024;
pending_copy pending_copies[most_pending];

// Filled before the copy is created, so that no signal finds a copy it does
// not know; a name that another fixer drew too (one chance in 62 to the
// 6th) would only make that fixer fail.
int hold_pending(int folder, const std::string &name) {
    // Slots are let go in the order they were taken, mostly: the search
    // starts after the last one taken.
    static int next = 0;
    for (int tried = 0; tried < most_pending && name.size() < sizeof pending_copies[0].name; ++tried) {
        const int slot = (next + tried) % most_pending;
        pending_copy &copy = pending_copies[slot];
        if (copy.held != 0) continue;
        copy.folder = folder;
        std::memcpy(copy.name, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        copy.held = 1;
        next = (slot + 1) % most_pending;
        return slot;
    }
    throw fix_failure("cannot keep track of its new copy");
}

void let_go_of_pending(int slot) {
    if (slot >= 0) pending_copies[slot].held = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// The signal that asked the run to stop.
volatile std::sig_atomic_t stop_asked = 0;

void end_by(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    (void)sigaction(signal_number, &action, nullptr);
    (void)raise(signal_number);
}

// The first signal asks the run to stop, which it does once its renames are
// durable and its lines printed. A second, or a report with no reader left,
// ends it at once: the copies go, and the renames may go unreported.
extern "C" void on_ending_signal(int signal_number) {
    if (stop_asked == 0 && signal_number != SIGPIPE) {
        stop_asked = signal_number;
        return;
    }
    for (const pending_copy &copy : pending_copies)
        if (copy.held != 0) (void)unlinkat(copy.folder, copy.name, 0);
    // Blocked until the handler returns, then delivered with its default.
    end_by(signal_number);
}

// Catchable signals whose default ends the process. Those that a fault in
// the program itself raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGABRT, SIGSYS) are left alone: after one, the record of pending copies
// is no longer to be trusted to name only copies.
std::vector<int> ending_signals() {
    std::vector<int> signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};
#ifdef SIGVTALRM
    signals.push_back(SIGVTALRM);
#endif
#ifdef SIGPROF
    signals.push_back(SIGPROF);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
#endif
    return signals;
}

// The folder's descriptor: one that can be read, and so flushed, where the
// process may read the folder, else one that serves only to reach names in
// it (a folder that may be written and searched, but not read).
int open_folder(const std::string &folder) {
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
    if (descriptor < 0 && errno == EACCES) descriptor = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#elif defined(O_SEARCH)
    if (descriptor < 0 && errno == EACCES) descriptor = open(folder.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#endif
    if (descriptor < 0) fail_with_errno("cannot open its folder", errno);
    return descriptor;
}

// The copies made in one folder share its descriptor, and the walk makes
// them folder by folder: the last one opened serves the next copy there,
// while a copy holds it. (Should another folder take the name meanwhile,
// the copy is made in the old one, and fails the check before its rename.)
// A descriptor stays with the folder it opened wherever that is moved, so
// which folder it is, once looked at, holds for every copy it serves.
struct shared_folder {
    std::shared_ptr<const int> descriptor;
    const file_state *state = nullptr;  // looked at when a copy first asks
};

shared_folder folder_for_copy(const std::string &folder, bool looked_at) {
    static std::string last_path;
    static std::weak_ptr<const int> last;
    static std::optional<file_state> last_state;
    shared_folder shared{last.lock()};
    if (shared.descriptor == nullptr || folder != last_path) {
        shared.descriptor.reset(new int(open_folder(folder)), [](const int *descriptor) {
            ::close(*descriptor);
            delete descriptor;
        });
        last_path = folder;
        last = shared.descriptor;
        last_state.reset();
    }
    if (looked_at && !last_state) last_state = state_from(status_of(*shared.descriptor));
    shared.state = last_state ? &*last_state : nullptr;
    return shared;
}

// Whether the file is as it was read, but for its change time, which a trade
// of names moves: not written to, given another name, nor given other
// permissions, owner or group, which the copy took from it as read.
bool as_it_was_read(const file_state &now, const file_state &as_read) {
    return now.size == as_read.size && now.modified_ns == as_read.modified_ns && now.links == as_read.links &&
           now.permissions == as_read.permissions && now.owner == as_read.owner && now.group == as_read.group;
}

using attribute_values = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view acl_attribute = "system.posix_acl_access";

// The rights that the file's owning group holds beyond everyone's: the group
// bits of its mode, or with an ACL (`acl`, as its file system keeps it) the
// group's entry within the mask, which those bits are. A copy that cannot
// take the file's group must hold none, or its own group would gain them.
std::uint32_t group_rights_beyond_others(std::uint32_t permissions, std::string_view acl) {
    std::uint32_t group = (permissions >> 3) & 7;
    // A version of 4 bytes, then entries of 8: a tag and rights of 2 bytes
    // each, and an ID, little-endian.
    constexpr std::size_t entry = 8;
    constexpr std::uint32_t group_entry = 0x04;
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(acl[i])); };
    for (std::size_t start = 4; start + entry <= acl.size(); start += entry)
        if ((at(start) | at(start + 1) << 8) == group_entry) group &= at(start + 2);
    return group & ~permissions & 7;
}

std::string_view acl_among(const attribute_values &attributes) {
    const auto acl = std::find_if(attributes.begin(), attributes.end(),
                                  [](const auto &attribute) { return attribute.first == acl_attribute; });
    return acl == attributes.end() ? std::string_view{} : std::string_view{acl->second};
}

// Whether an unprivileged process may give a file it owns the group.
bool may_take_group(gid_t group) {
    if (group == getegid()) return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    return count > 0 && getgroups(count, groups.data()) >= 0 &&
           std::find(groups.begin(), groups.end(), group) != groups.end();
}

const char *const group_not_given = "cannot give its new copy the file's group, whose rights would go to another group";

#ifdef __linux__

// The attributes a copy takes from its file: the ACL, and those that users,
// privileged programs and security modules give a file. Other system.*
// attributes are a file system's own view of the file (an NFSv4 ACL), and
// security.ima and security.evm hold a hash or a signature of its bytes and
// its state, which the new bytes would not match: the kernel keeps those of
// the copy, where it keeps any.
bool copied(std::string_view name) {
    if (name == acl_attribute) return true;
    if (name == "security.ima" || name == "security.evm") return false;
    return name.starts_with("user.") || name.starts_with("trusted.") || name.starts_with("security.");
}

// How a sentence names an attribute.
std::string attribute_named(std::string_view name) {
    if (name == acl_attribute) return "the ACL (system.posix_acl_access)";
    return "the extended attribute " + shown_in_message(name);
}

// Fills `buffer` with what `call` gives for a buffer of its size, made large
// enough first where it is not, and returns 0, or the call's error. The
// first try fits the list of a file that carries no attribute, or a few,
// and costs that file one call.
template <typename Call>
int read_into(std::string &buffer, const Call &call) {
    buffer.resize(256);
    for (;;) {
        const ssize_t size = call(buffer.data(), buffer.size());
        if (size >= 0) {
            buffer.resize(static_cast<std::size_t>(size));
            return 0;
        }
        if (errno != ERANGE) return errno;
        // Another program may add to it between the two calls.
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0) return errno;
        buffer.resize(static_cast<std::size_t>(needed) + 256);
    }
}

// The names of the attributes of the file open at `descriptor`, each ended
// by a NUL; none on a file system that keeps none. Returns 0 or the error.
int attribute_list(int descriptor, std::string &names) {
    const int error =
        read_into(names, [&](char *into, std::size_t size) { return flistxattr(descriptor, into, size); });
    if (error != ENOTSUP) return error;
    names.clear();
    return 0;
}

int attribute_value(int descriptor, const std::string &name, std::string &value) {
    return read_into(value,
                     [&](char *into, std::size_t size) { return fgetxattr(descriptor, name.c_str(), into, size); });
}

// The names that a copy takes, in a list as attribute_list gives it.
std::vector<std::string> copied_names(const std::string &list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        std::string name = list.substr(at, end - at);
        if (copied(name)) names.push_back(std::move(name));
        at = end + 1;
    }
    return names;
}

// Gives the copy at `copy` each attribute of the file at `file` that it
// lacks, or carries with another value, and removes those that it got by
// itself and the file lacks (an ACL from its folder's default ACL, a
// security module's label), so that it grants no one a right that the file
// did not. Returns the file's attributes as given. A file with no
// attributes costs two calls, which find none on either.
attribute_values give_attributes(int file, int copy) {
    std::string list;
    if (const int error = attribute_list(file, list); error != 0)
        fail_with_errno("cannot read its extended attributes", error);
    attribute_values given;
    for (std::string &name : copied_names(list)) {
        std::string value;
        const int error = attribute_value(file, name, value);
        // One removed since the list was read has moved the file's change
        // time, which the check before the rename sees.
        if (error == ENODATA) continue;
        if (error != 0) fail_with_errno("cannot read " + attribute_named(name), error);
        given.emplace_back(std::move(name), std::move(value));
    }
    // The ACL goes last: its owner's entry becomes the copy's owner bits,
    // and an owner who may not write the file may not give it user.*
    // attributes either.
    std::stable_partition(given.begin(), given.end(),
                          [](const auto &attribute) { return attribute.first != acl_attribute; });
    if (const int error = attribute_list(copy, list); error != 0)
        fail_with_errno("cannot read the extended attributes of its new copy", error);
    const std::vector<std::string> on_copy = copied_names(list);
    for (const std::string &name : on_copy) {
        const bool on_file =
            std::any_of(given.begin(), given.end(), [&](const auto &attribute) { return attribute.first == name; });
        if (!on_file && fremovexattr(copy, name.c_str()) != 0 && errno != ENODATA)
            fail_with_errno("cannot remove from its new copy " + attribute_named(name) + ", which the file lacks",
                            errno);
    }
    for (const auto &[name, value] : given) {
        // A new file may carry the right security label already, which only
        // a privileged process could set.
        std::string now;
        if (std::find(on_copy.begin(), on_copy.end(), name) != on_copy.end() && attribute_value(copy, name, now) == 0 &&
            now == value)
            continue;
        if (fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        const int error = errno;
        const std::string sentence = "cannot give its new copy " + attribute_named(name);
        if (error == E2BIG || error == ERANGE) throw fix_failure(sentence + ": too large for its file system");
        fail_with_errno(sentence, error);
    }
    return given;
}

// Whether the file open at `descriptor` still carries the attributes its
// copy was given, and no others that a copy takes. Any change to them moves
// its change time, but so does a trade of names.
bool carries(int descriptor, const attribute_values &given) {
    std::string list;
    if (attribute_list(descriptor, list) != 0) return false;
    const std::vector<std::string> names = copied_names(list);
    if (names.size() != given.size()) return false;
    std::string value;
    return std::all_of(names.begin(), names.end(), [&](const std::string &name) {
        const auto was =
            std::find_if(given.begin(), given.end(), [&](const auto &attribute) { return attribute.first == name; });
        return was != given.end() && attribute_value(descriptor, name, value) == 0 && value == was->second;
    });
}

// Whether only a privileged process may give a copy the attribute: one in
// the security namespace that no security module gives a new file by itself.
// A module's label the copy may carry already.
bool only_privileged_may_give(std::string_view name) {
    constexpr std::string_view labels[] = {"security.selinux", "security.SMACK64", "security.apparmor"};
    return copied(name) && name.starts_with("security.") &&
           std::find(std::begin(labels), std::end(labels), name) == std::end(labels);
}
#else
// Elsewhere the calls differ from system to system, and a copy takes
// nothing but the file's permissions, owner and group.
attribute_values give_attributes(int /*file*/, int /*copy*/) { return {}; }
bool carries(int /*descriptor*/, const attribute_values & /*given*/) { return true; }
#endif

#ifdef __linux__
// Whether a syncfs on the file system of `descriptor` has it write out and
// commit all it holds, renames included, and flush the disk's cache: so for
// these, which do it in their own sync_fs, or in their upper layer's
// (overlayfs). Elsewhere it may only write out the pages the kernel holds:
// FUSE passes nothing on to its daemon (sshfs, ntfs-3g, exfat-fuse), nor SMB
// to its server, and their data would not be on the disk before a rename.
bool syncfs_commits_everything(int descriptor) {
    struct statfs system {};
    if (fstatfs(descriptor, &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
        case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC:
        case TMPFS_MAGIC:  // nothing to flush
            return true;
        default: return false;
    }
}
#endif

// Makes a rename in `folder` durable: by flushing the folder, or where that
// fails, by flushing the whole file system through `on_it`, a descriptor of
// a file there. Returns why it could not, or nothing.
std::string flush_rename(int folder, int on_it) {
    // A file system that cannot sync a folder says so with EINVAL; a folder
    // that cannot be read has a descriptor that cannot be synced (EBADF).
    if (fsync(folder) == 0 || errno == EINVAL) return {};
    const int error = errno;
    std::string sentence = error == EBADF
                               ? "its folder cannot be read, so cannot be flushed to the disk"
                               : std::string("its folder cannot be flushed to the disk: ") + std::strerror(error);
#ifdef __linux__
    // Only where a syncfs commits renames: elsewhere it may not reach the
    // disk, and the warning stands.
    if (syncfs_commits_everything(on_it)) {
        if (syncfs(on_it) == 0) return {};
        sentence += std::string(", nor its file system: ") + std::strerror(errno);
    }
#else
    (void)on_it;
#endif
    return sentence + "; the rename may not survive a power loss";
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
    descriptor_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor_ < 0) {
        if (errno == ELOOP) throw fix_failure("became a symbolic link while it was looked at; it is not followed");
        fail_with_errno("cannot open", errno);
    }
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
        const int error = errno;
        close();
        fail_with_errno("cannot look at", error);
    }
    as_opened_ = state_from(status);
    if (as_opened_.kind != file_kind::regular) {
        close();
        throw fix_failure(std::string("became ") + as_opened_.kind_name + " while it was looked at");
    }
}

image_file::~image_file() { close(); }

void image_file::close() {
    // Read only: nothing to lose.
    if (stream_ != nullptr)
        (void)std::fclose(stream_);
    else if (descriptor_ >= 0)
        (void)::close(descriptor_);
    stream_ = nullptr;
    descriptor_ = -1;
}

int image_file::descriptor() const { return descriptor_; }

std::FILE *image_file::stream() const {
    if (stream_ == nullptr) {
        stream_ = fdopen(descriptor_, "rb");
        if (stream_ == nullptr) fail_with_errno("cannot read the file", errno);
    }
    return stream_;
}

file_state image_file::state() const { return state_from(status_of(descriptor_)); }

bool image_file::lock() {
    // In short waits rather than one call, which the handler of a signal
    // that asks the run to stop would only restart: the run stops at once.
    for (useconds_t pause = 1000; !locked_ && flock(descriptor_, LOCK_EX | LOCK_NB) != 0;
         pause = std::min<useconds_t>(pause * 2, 50'000)) {
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP || errno == ENOLCK) return false;
        if (errno != EWOULDBLOCK) fail_with_errno("cannot lock", errno);
        stop_if_asked();
        (void)usleep(pause);
    }
    locked_ = true;
    return true;
}

bool image_file::lock_if_free() {
    while (!locked_ && flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        // Without locks, the checks before the rename remain.
        if (errno == EOPNOTSUPP || errno == ENOLCK) return true;
        fail_with_errno("cannot lock", errno);
    }
    locked_ = true;
    return true;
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
        (fstatat(descriptor, "..", &above, 0) == 0 ? same_file(state_from(above), parent) : errno == EACCES);
    ::close(descriptor);
    if (!within) return std::nullopt;
    return state_from(folder);
}

new_copy::new_copy(const std::string &path, const file_state *folder, std::string backup_suffix)
    : path_(path), backup_suffix_(std::move(backup_suffix)) {
    const shared_folder shared = folder_for_copy(folder_of(path), folder != nullptr);
    folder_ = shared.descriptor;
    if (folder != nullptr && !same_file(*shared.state, *folder))
        throw fix_failure("its folder was moved or replaced while the run went through it; it is left as it stands");
    const std::string name = name_in_folder(path);
    int descriptor = -1;
    try {
        for (int attempt = 0; descriptor < 0; ++attempt) {
            temporary_ = temporary_name(name, random_tag());
            pending_ = hold_pending(*folder_, temporary_);
            descriptor =
                openat(*folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor >= 0) break;
            const int error = errno;
            let_go_of_pending(pending_);
            pending_ = -1;
            if (error != EEXIST || attempt == 99) fail_with_errno("cannot create its new copy in its folder", error);
        }
        stream_ = fdopen(descriptor, "wb");
        if (stream_ == nullptr) {
            const int error = errno;
            ::close(descriptor);
            fail_with_errno("cannot write " + described(), error);
        }
    } catch (...) {
        if (descriptor >= 0) (void)unlinkat(*folder_, temporary_.c_str(), 0);
        let_go_of_pending(pending_);
        throw;
    }
}

new_copy::~new_copy() {
    if (stream_ != nullptr) (void)std::fclose(stream_);  // abandoned: what it holds is of no use
    if (!placed_) (void)unlinkat(*folder_, temporary_.c_str(), 0);
    let_go_of_pending(pending_);
}

void new_copy::check_possible(const std::string &path) {
    const std::string folder = folder_of(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        fail_with_errno("cannot create its new copy in its folder", errno);
    // In a sticky folder (as /tmp) only the file's owner, the folder's or a
    // privileged process may rename over the file: the run would fail there
    // once its copy is written.
    struct stat folder_status {};
    struct stat file_status {};
    const uid_t user = geteuid();
    const bool looked_at =
        user != 0 && stat(folder.c_str(), &folder_status) == 0 && lstat(path.c_str(), &file_status) == 0;
    if (looked_at && (folder_status.st_mode & S_ISVTX) != 0 && folder_status.st_uid != user &&
        file_status.st_uid != user)
        fail_with_errno("cannot put its new copy in place", EPERM);
    // A set-group-ID folder gives the copy its group, which may be the
    // file's.
    const bool group_from_folder = (folder_status.st_mode & S_ISGID) != 0 && folder_status.st_gid == file_status.st_gid;
    if (looked_at && !group_from_folder && !may_take_group(file_status.st_gid)) {
        std::string acl;
#ifdef __linux__
        if (read_into(acl, [&](char *into, std::size_t size) {
                return lgetxattr(path.c_str(), std::string(acl_attribute).c_str(), into, size);
            }) != 0)
            acl.clear();
#endif
        if (group_rights_beyond_others(file_status.st_mode & 0777, acl) != 0) fail_with_errno(group_not_given, EPERM);
    }
#ifdef __linux__
    // What a security module, or the copy's file system, makes of the rest
    // shows only once the copy is made.
    std::string list;
    if (user != 0 &&
        read_into(list, [&](char *into, std::size_t size) { return llistxattr(path.c_str(), into, size); }) == 0) {
        for (const std::string &name : copied_names(list))
            if (only_privileged_may_give(name))
                fail_with_errno("cannot give its new copy " + attribute_named(name), EPERM);
    }
#endif
}

std::uint64_t new_copy::finish(const image_file &original) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail_with_errno("cannot write " + described(), errno);
    const int descriptor = fileno(stream_);
    // As it was read: a change since moves its change time, which the check
    // before the rename sees.
    const file_state &wanted = original.as_opened();
    const struct stat made = status_of(descriptor);
    device_ = made.st_dev;
    // Only a privileged process may give a file away; an owner may still
    // pass it to a group of its own.
    bool kept = made.st_uid == wanted.owner && made.st_gid == wanted.group;
    if (!kept && fchown(descriptor, wanted.owner, wanted.group) == 0) kept = true;
    const bool group_kept = kept || fchown(descriptor, static_cast<uid_t>(-1), wanted.group) == 0;
    // After the owner, whose change clears file capabilities; before the
    // permissions, which set the ACL's mask to their group bits, as the
    // file's is.
    attributes_ = give_attributes(original.descriptor(), descriptor);
    if (!group_kept && group_rights_beyond_others(wanted.permissions, acl_among(attributes_)) != 0)
        fail_with_errno(group_not_given, EPERM);
    auto mode = static_cast<mode_t>(wanted.permissions);
    // A program that runs as its owner or group must not come to run as
    // someone else's.
    if (!kept) mode &= ~mode_t{S_ISUID | S_ISGID};
    if (fchmod(descriptor, mode) != 0) fail_with_errno("cannot set the permissions of " + described(), errno);
    return static_cast<std::uint64_t>(made.st_size);
}

std::vector<std::string> new_copy::make_durable(const std::vector<new_copy *> &copies,
                                                const std::vector<new_copy *> &placed, std::vector<bool> &renamed) {
    std::vector<std::string> failures(copies.size());
    renamed.assign(placed.size(), false);
#ifdef __linux__
    // One syncfs for each file system writes out every copy there, commits
    // what their data needs (sizes, blocks) and every rename made since, and
    // flushes the disk's cache: one flush for the batch and the renames of
    // the one before, where fsync would flush each copy and each folder. A
    // write that failed is then told for each copy by sync_file_range, which
    // finds its data written. (One fsync after writing out the data alone, as
    // some tools do, relies on a journal that commits every file's metadata
    // at once, which not every file system keeps.)
    struct file_system {
        dev_t device;
        bool synced_whole;  // by syncfs; else each copy by its own fsync, each rename by its folder's
        int error;          // the syncfs's
    };
    std::vector<file_system> flushed;
    const auto system_of = [&](const new_copy &copy) -> const file_system & {
        const auto device = static_cast<dev_t>(copy.device_);
        auto system = std::find_if(flushed.begin(), flushed.end(), [&](const auto &on) { return on.device == device; });
        if (system != flushed.end()) return *system;
        const int descriptor = fileno(copy.stream_);
        const bool whole = syncfs_commits_everything(descriptor);
        return flushed.emplace_back(file_system{device, whole, whole && syncfs(descriptor) != 0 ? errno : 0});
    };
    constexpr unsigned written_out = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const int descriptor = fileno(copies[i]->stream_);
        const file_system &system = system_of(*copies[i]);
        int error = system.error;
        if (!system.synced_whole)
            error = fsync(descriptor) == 0 ? 0 : errno;
        else if (error == 0 && sync_file_range(descriptor, 0, 0, written_out) != 0)
            error = errno;
        if (error != 0)
            failures[i] = "cannot flush " + copies[i]->described() + " to the disk: " + std::strerror(error);
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const file_system &system = system_of(*placed[i]);
        renamed[i] = system.synced_whole && system.error == 0;
    }
#else
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (fsync(fileno(copies[i]->stream_)) != 0)
            failures[i] = "cannot flush " + copies[i]->described() + " to the disk: " + std::strerror(errno);
#endif
    return failures;
}

bool new_copy::flushes_renames_with_copies() {
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

void new_copy::put_in_place(image_file &original, const file_state &as_read) {
    const std::string name = name_in_folder(path_);
    const char *const changed = "another program changed it while it was being fixed; its bytes are left as they stand";
    // The file the name leads to, when it is the file as read, is the one
    // open: a look at the name tells both.
    struct stat named {};
    if (fstatat(*folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !unchanged(as_read, state_from(named)))
        throw fix_failure(changed);
#ifdef RENAME_EXCHANGE
    // Another program may still write to the file, or put another in its
    // place, after that look and before a rename, which would then throw its
    // bytes away. The copy and the file trade names in one step instead, and
    // what went out is looked at again: unless it is the file as read, not
    // written to since and carrying the attributes its copy took, the names
    // are traded back. (Its change time moves with the trade, so cannot tell
    // whether its attributes did before.)
    if (renameat2(*folder_, temporary_.c_str(), *folder_, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (fstatat(*folder_, temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !same_file(state_from(named), as_read) || !as_it_was_read(state_from(named), as_read) ||
            !carries(original.descriptor(), attributes_)) {
            placed_ = true;
            let_go_of_pending(pending_);
            pending_ = -1;
            trade_back(name, "another program changed it while it was being fixed");
            throw fix_failure(changed);
        }
        placed_ = true;
        // The temporary name holds the file as read now: a signal must not
        // remove it, kept or not.
        let_go_of_pending(pending_);
        pending_ = -1;
        if (!backup_suffix_.empty()) {
            keep_backup(name);
            return;
        }
        (void)unlinkat(*folder_, temporary_.c_str(), 0);  // the file as read
        return;
    }
    // A file system that cannot trade names says so; a rename remains.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail_with_errno("cannot put its new copy in place", errno);
#endif
    // The backup is a second name of the file, given before the rename so
    // that no moment leaves the file without one; a link never takes a name
    // that is taken.
    const std::string backup = name + backup_suffix_;
    if (!backup_suffix_.empty() && linkat(*folder_, name.c_str(), *folder_, backup.c_str(), 0) != 0) {
        if (errno == EEXIST) throw fix_failure(backup_taken(backup));
        throw fix_failure(backup_not_made(backup, errno));
    }
    if (renameat(*folder_, temporary_.c_str(), *folder_, name.c_str()) != 0) {
        const int error = errno;
        if (!backup_suffix_.empty()) (void)unlinkat(*folder_, backup.c_str(), 0);
        fail_with_errno("cannot put its new copy in place", error);
    }
    placed_ = true;
    let_go_of_pending(pending_);
    pending_ = -1;
}

#ifdef RENAME_EXCHANGE
void new_copy::keep_backup(const std::string &name) {
    // The file as read sits under the copy's temporary name since the trade.
    // A kill before this rename leaves it there, whole, under that name.
    const std::string backup = name + backup_suffix_;
    if (renameat2(*folder_, temporary_.c_str(), *folder_, backup.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    // A file system that cannot refuse to replace in a rename: a link never
    // replaces.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        if (linkat(*folder_, temporary_.c_str(), *folder_, backup.c_str(), 0) == 0) {
            (void)unlinkat(*folder_, temporary_.c_str(), 0);
            return;
        }
        error = errno;
    }
    const std::string sentence = error == EEXIST ? backup_taken(backup) : backup_not_made(backup, error);
    trade_back(name, sentence);
    throw fix_failure(sentence);
}

void new_copy::trade_back(const std::string &name, const std::string &why) {
    const std::string theirs = why + ", and another program put a file in its place meanwhile";
    // Another program may have put its own file under the name since the
    // first trade, as an editor saves one: a trade would put that file
    // under the temporary name, where it would be removed as the copy.
    if (!holds_copy(name))
        throw fix_failure(theirs + ", which stays there; its bytes as they were are in " + described());
    if (renameat2(*folder_, temporary_.c_str(), *folder_, name.c_str(), RENAME_EXCHANGE) != 0)
        fail_with_errno(why + ", and its bytes could not be put back in its place; they are in " + described(), errno);
    // Or between that look and the trade: the file is back in its place,
    // and theirs is kept too.
    if (!holds_copy(temporary_)) throw fix_failure(theirs + ", which is now in " + described());
    // The file is back under its name, as it stood; the copy is removed as
    // any copy not put in place is.
    placed_ = false;
    pending_ = hold_pending(*folder_, temporary_);
}

bool new_copy::holds_copy(const std::string &name) const {
    struct stat named {};
    struct stat copy {};
    return fstatat(*folder_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fileno(stream_), &copy) == 0 &&
           named.st_dev == copy.st_dev && named.st_ino == copy.st_ino;
}
#endif

std::vector<std::string> new_copy::make_renames_durable(const std::vector<new_copy *> &copies) {
    std::vector<std::string> warnings(copies.size());
    // A folder reached by two paths is flushed twice, which costs a flush
    // and loses nothing.
    std::vector<std::pair<std::string, std::string>> flushed;  // each folder, and why not
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const new_copy &copy = *copies[i];
        const std::string folder = folder_of(copy.path_);
        auto done =
            std::find_if(flushed.begin(), flushed.end(), [&](const auto &named) { return named.first == folder; });
        if (done == flushed.end())
            done = flushed.insert(flushed.end(), {folder, flush_rename(*copy.folder_, fileno(copy.stream_))});
        warnings[i] = done->second;
    }
    return warnings;
}

std::size_t new_copy::most_at_once() {
    static const std::size_t most = [] {
        // Three for each copy waiting (it, its original and its folder) and
        // two for each in place, whose rename waits for the next batch's
        // flush (it and its folder): a folder is shared only by the copies
        // made in it, and an archive of one image per folder shares none.
        // Room besides for the folders being walked and the standard
        // descriptors.
        constexpr rlim_t kept_free = 32;
        constexpr rlim_t each = 5;
        constexpr rlim_t wanted = kept_free + each * most_pending;
        struct rlimit limit {};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::size_t{1};
        // A process may raise its own limit up to the hard one.
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
            struct rlimit raised = limit;
            raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        if (limit.rlim_cur == RLIM_INFINITY) return std::size_t{most_pending};
        if (limit.rlim_cur <= kept_free + each) return std::size_t{1};
        return std::min<std::size_t>(most_pending, (limit.rlim_cur - kept_free) / each);
    }();
    return most;
}

namespace {

sigset_t handled_signals;
sigset_t mask_before_hold;

}  // namespace

void stop_on_signals() {
    // A write past the limit then fails with EFBIG, and the copy goes as
    // after any failed write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    // The first signal returns to the run, whose calls go on: a write of the
    // report cut short would lose lines.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const std::vector<int> signals = ending_signals();
    // One handler at a time: a second signal waits until the first has
    // asked the run to stop, or has removed the copies and ended it.
    for (const int signal_number : signals) sigaddset(&action.sa_mask, signal_number);
    handled_signals = action.sa_mask;
    for (const int signal_number : signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        (void)sigaction(signal_number, &action, nullptr);
    }
}

int stop_signal() { return stop_asked; }

std::string stop_signal_name() {
    const int signal_number = stop_asked;
    for (const auto &[number, name] : {std::pair{SIGHUP, "SIGHUP"},
                                       {SIGINT, "SIGINT"},
                                       {SIGQUIT, "SIGQUIT"},
                                       {SIGTERM, "SIGTERM"},
                                       {SIGALRM, "SIGALRM"},
                                       {SIGUSR1, "SIGUSR1"},
                                       {SIGUSR2, "SIGUSR2"},
                                       {SIGXCPU, "SIGXCPU"}})
        if (number == signal_number) return name;
    return "signal " + std::to_string(signal_number);
}

void end_as_stopped() {
    const int signal_number = stop_asked;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    end_by(signal_number);
    std::_Exit(128 + signal_number);  // not reached: each of them ends the process
}

void hold_signals() { (void)sigprocmask(SIG_BLOCK, &handled_signals, &mask_before_hold); }

void release_signals() { (void)sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr); }

void keep_standard_descriptors_taken() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        // Opened the other way round from its use, so that a read of standard
        // input or a write of the output fails as on a closed descriptor.
        // The lowest free number, so this one: those below it are taken.
        (void)open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    }
}

}  // namespace sampflip::fix
