#include "system/posix/folder_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "fix_failure.h"
#include "system/posix/posix_state.h"

namespace sampflip::fix::system {
namespace {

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

}  // namespace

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

}  // namespace sampflip::fix::system
