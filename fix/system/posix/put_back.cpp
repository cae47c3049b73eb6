// A backup put back through a descriptor of its folder (fstatat,
// renameat2, unlinkat), so that a folder moved meanwhile takes both along,
// and the rename flushed with the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.h"
#include "fix_failure.h"
#include "replace/put_back.h"
#include "sentences.h"
#include "system/posix/flush.h"
#include "system/posix/posix_state.h"
#include "system/posix/rename_over_check.h"

namespace sampflip::fix {
namespace {

class folder_descriptor {
public:
    explicit folder_descriptor(const std::string &folder) : descriptor_(system::open_folder(folder)) {}
    ~folder_descriptor() { (void)::close(descriptor_); }
    folder_descriptor(const folder_descriptor &) = delete;
    folder_descriptor &operator=(const folder_descriptor &) = delete;
    [[nodiscard]] int get() const { return descriptor_; }

private:
    int descriptor_;
};

}  // namespace

std::string put_backup_back(const std::string &path, const file_state &as_read, const std::string &backup,
                            const file_state &backup_as_read, const file_state *folder, int on_it) {
    const folder_descriptor opened(system::folder_of(path));
    if (folder != nullptr && !same_file(system::state_from(system::status_of(opened.get())), *folder))
        throw fix_failure(sentences::folder_moved);
    // A second signal ends the run at once: not between the exchange and the
    // removal of the fixed file, which would leave it under the backup's name
    // for a later --undo to take for a fix's backup of the file put back.
    hold_signals();
    try {
        replace::put_back(system::real_calls(), {.folder = opened.get(),
                                                 .name = system::name_in_folder(path),
                                                 .as_read = as_read,
                                                 .backup = system::name_in_folder(backup),
                                                 .backup_as_read = backup_as_read,
                                                 .aside = system::name_in_folder(temporary_name(path, random_tag()))});
    } catch (...) {
        release_signals();
        throw;
    }
    release_signals();
    return system::flush_rename(opened.get(), on_it);
}

void check_put_back_possible(const std::string &path, const std::string &backup) {
    const std::string folder = system::folder_of(path);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        fail_with_errno(sentences::cannot_put_back, errno);
    struct stat folder_status {};
    if (stat(folder.c_str(), &folder_status) != 0) return;
    // Each name is renamed: the file's and the backup's.
    for (const std::string *name : {&path, &backup}) {
        struct stat status {};
        if (lstat(name->c_str(), &status) == 0 && system::sticky_folder_forbids(folder_status, status, geteuid()))
            fail_with_errno(sentences::cannot_put_back, EPERM);
    }
}

}  // namespace sampflip::fix
