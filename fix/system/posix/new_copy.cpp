// A new copy made beside its file through a descriptor of their folder
// (openat, fchown, fchmod), and put in the file's place by the rules of
// replace/, which the calls of system/calls.h carry out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "file_access.h"
#include "fix_failure.h"
#include "replace/copy_attributes.h"
#include "replace/group_rule.h"
#include "replace/put_in_place.h"
#include "sentences.h"
#include "system/calls.h"
#include "system/posix/attributes.h"
#include "system/posix/copy_part.h"
#include "system/posix/flush.h"
#include "system/posix/folder_cache.h"
#include "system/posix/posix_state.h"
#include "system/posix/rename_over_check.h"
#include "system/posix/signal_safe.h"

namespace sampflip::fix {
namespace {

int hold_pending(int folder, const std::string &name) {
    const int slot = system::hold_pending(folder, name.c_str(), name.size());
    if (slot < 0) throw fix_failure(sentences::cannot_track_copy);
    return slot;
}

}  // namespace

new_copy::new_copy(const std::string &path, const file_state *folder, std::string backup_suffix, copy_terms terms)
    : path_(path), terms_(terms), system_(std::make_unique<system_part>()) {
    system_->backup_suffix = std::move(backup_suffix);
    const system::shared_folder shared = system::folder_for_copy(system::folder_of(path), folder != nullptr);
    system_->folder = shared.descriptor;
    if (folder != nullptr && !same_file(*shared.state, *folder)) throw fix_failure(sentences::folder_moved);
    const std::string name = system::name_in_folder(path);
    int descriptor = -1;
    try {
        for (int attempt = 0; descriptor < 0; ++attempt) {
            temporary_ = temporary_name(name, random_tag());
            system_->pending = hold_pending(*system_->folder, temporary_);
            descriptor = openat(*system_->folder, temporary_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (descriptor >= 0) break;
            const int error = errno;
            system::let_go_of_pending(system_->pending);
            system_->pending = -1;
            if (error != EEXIST || attempt == 99) fail_with_errno(sentences::cannot_create_copy, error);
        }
        stream_ = fdopen(descriptor, "wb");
        if (stream_ == nullptr) {
            const int error = errno;
            ::close(descriptor);
            fail_with_errno(sentences::cannot_write(described()), error);
        }
    } catch (...) {
        if (descriptor >= 0) (void)unlinkat(*system_->folder, temporary_.c_str(), 0);
        system::let_go_of_pending(system_->pending);
        throw;
    }
}

new_copy::~new_copy() {
    if (stream_ != nullptr) (void)std::fclose(stream_);  // abandoned: what it holds is of no use
    if (!placed_) (void)unlinkat(*system_->folder, temporary_.c_str(), 0);
    system::let_go_of_pending(system_->pending);
}

void new_copy::check_possible(const std::string &path, const copy_terms &terms) {
    const std::string folder = system::folder_of(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        fail_with_errno(sentences::cannot_create_copy, errno);
    const uid_t user = geteuid();
    if (user == 0) return;
    // In the order in which the run would meet them: the copy's owner and
    // group, its attributes, the group rule, then the rename.
    struct stat folder_status {};
    struct stat file_status {};
    if (stat(folder.c_str(), &folder_status) != 0 || lstat(path.c_str(), &file_status) != 0) return;
    // A set-group-ID folder gives the copy its group, which may be the
    // file's.
    const file_state folder_state = system::state_from(folder_status);
    const file_state file_now = system::state_from(file_status);
    const bool group_given =
        replace::folder_gives_group(folder_state, file_now) || system::real_calls().may_take_group(file_now.group);
    // Only a privileged process may give a file away: the copy of another
    // user's file, or of a file of a group the fixer is not in, would change
    // hands.
    if (!terms.allow_chown && (file_now.owner != user || !group_given))
        throw fix_failure(replace::owner_not_given(file_now.owner == user, group_given));
    if (const std::string attribute = system::attribute_only_privileged_may_give(path); !attribute.empty())
        fail_with_errno("cannot give its new copy " + attribute, EPERM);
    if (!group_given && replace::group_rights_beyond_others(file_now.permissions & 0777, system::acl_of(path)) != 0)
        fail_with_errno(sentences::group_not_given, EPERM);
    // The run would fail there once its copy is written.
    if (system::sticky_folder_forbids(folder_status, file_status, user))
        fail_with_errno(sentences::cannot_put_in_place, EPERM);
}

std::uint64_t new_copy::finish(const image_file &original) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) fail_with_errno(sentences::cannot_write(described()), errno);
    const int descriptor = fileno(stream_);
    // As it was read: a change since moves its change time, which the check
    // before the rename sees.
    const struct stat made = system::status_of(descriptor);
    system_->device = made.st_dev;
    system_->attributes =
        replace::give_what_the_copy_takes(system::real_calls(), descriptor, system::state_from(made),
                                          original.descriptor(), original.as_opened(), described(), terms_);
    return static_cast<std::uint64_t>(made.st_size);
}

void new_copy::put_in_place(image_file &original, const file_state &as_read) {
    replace::copy_beside copy{.folder = *system_->folder,
                              .name = system::name_in_folder(path_),
                              .temporary = temporary_,
                              .backup_suffix = system_->backup_suffix,
                              .copy = fileno(stream_),
                              .described = described(),
                              .placed = placed_,
                              .pending = system_->pending};
    try {
        replace::put_in_place(system::real_calls(), copy, original.descriptor(), as_read, system_->attributes);
    } catch (...) {
        placed_ = copy.placed;
        system_->pending = copy.pending;
        throw;
    }
    placed_ = copy.placed;
    system_->pending = copy.pending;
}

std::vector<std::string> new_copy::make_renames_durable(const std::vector<new_copy *> &copies) {
    std::vector<std::string> warnings(copies.size());
    // A folder reached by two paths is flushed twice, which costs a flush
    // and loses nothing.
    std::vector<std::pair<std::string, std::string>> flushed;  // each folder, and why not
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const new_copy &copy = *copies[i];
        const std::string folder = system::folder_of(copy.path_);
        auto done =
            std::find_if(flushed.begin(), flushed.end(), [&](const auto &named) { return named.first == folder; });
        if (done == flushed.end())
            done = flushed.insert(flushed.end(),
                                  {folder, system::flush_rename(*copy.system_->folder, fileno(copy.stream_))});
        warnings[i] = done->second;
    }
    return warnings;
}

}  // namespace sampflip::fix
