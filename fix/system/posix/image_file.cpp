// An image opened for reading without following a link or waiting on a
// FIFO, and locked against other fixers by flock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.h"
#include "fix_failure.h"
#include "replace/lock_wait.h"
#include "sentences.h"
#include "system/posix/posix_state.h"

namespace sampflip::fix {

// O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW makes a link at the last name
// fail with ELOOP.
image_file::image_file(const std::string &path) : path_(path) {
    descriptor_ = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor_ < 0) {
        if (errno == ELOOP) throw fix_failure(sentences::became_a_link);
        fail_with_errno(sentences::cannot_open, errno);
    }
    struct stat status {};
    if (fstat(descriptor_, &status) != 0) {
        // Saved before close(), which may change errno.
        const int error = errno;
        close();
        fail_with_errno(sentences::cannot_look, error);
    }
    as_opened_ = system::state_from(status);
    // Anything but a regular file is closed again and refused, with its kind named.
    if (as_opened_.kind != file_kind::regular) {
        close();
        throw fix_failure(sentences::became(as_opened_.kind_name));
    }
}

image_file::~image_file() { close(); }

// Once fdopen has run, the stream owns the descriptor and fclose closes both, so closing the
// descriptor as well would close it twice. The reset makes a second call, such as the
// destructor's, do nothing.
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

// Made on first use and kept, so a const image can still hand out its stream; from then on close()
// goes through fclose.
std::FILE *image_file::stream() const {
    if (stream_ == nullptr) {
        stream_ = fdopen(descriptor_, "rb");
        if (stream_ == nullptr) fail_with_errno("cannot read the file", errno);
    }
    return stream_;
}

// Looked at anew on each call, unlike as_opened_, which keeps the state at opening.
file_state image_file::state() const { return system::state_from(system::status_of(descriptor_)); }

bool image_file::lock() {
    if (locked_) return true;
    const auto try_lock = [this] { return flock(descriptor_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; };
    if (!replace::wait_for_lock(try_lock, stop_if_asked, [](unsigned pause_us) { (void)usleep(pause_us); }))
        return false;
    locked_ = true;
    return true;
}

// Never waits: EINTR retries, a lock held elsewhere gives false, and a file system without locks
// gives true with locked_ still false.
bool image_file::lock_if_free() {
    while (!locked_ && flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        // Without locks, the checks before the rename remain.
        if (errno == EOPNOTSUPP || errno == ENOLCK) return true;
        fail_with_errno(sentences::cannot_lock, errno);
    }
    locked_ = true;
    return true;
}

}  // namespace sampflip::fix
