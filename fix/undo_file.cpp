#include "undo_file.h"

#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include "backup_proof.h"
#include "file_access.h"
#include "file_window.h"
#include "fix_failure.h"
#include "report.h"
#include "sentences.h"

namespace sampflip::fix {
namespace {

// A new copy in its place would part the names; so would the backup, and a
// fix never leaves a backup with a second name.
void refuse_hard_links(const file_state &file, const file_state &backup, const std::string &named) {
    if (file.links > 1)
        throw fix_failure("has " + std::to_string(file.links) +
                          " names (hard links), which its backup put back under this one would part; it is left as "
                          "it stands");
    if (backup.links > 1)
        throw fix_failure("its backup " + named + " has " + std::to_string(backup.links) +
                          " names (hard links), which no fix's backup has; it is left as it stands");
}

// A fix's backup is the file itself, and its copy took the file's owner,
// group and permission bits; another's file under the backup's name, which
// anyone who may write in the folder can put there, is not taken.
void refuse_other_owner(const file_state &file, const file_state &backup, const std::string &named) {
    if (file.owner != backup.owner || file.group != backup.group || file.permissions != backup.permissions)
        throw fix_failure("its backup " + named +
                          " has another owner, group or mode than the file, as no fix's backup has; both are left "
                          "as they stand");
}

// The backup opened as the file is, a link not followed; its sentences
// name it.
std::unique_ptr<image_file> open_backup(const std::string &backup, const std::string &named) {
    try {
        return std::make_unique<image_file>(backup);
    } catch (const fix_failure &failure) {
        throw fix_failure("its backup " + named + ": " + failure.what());
    }
}

}  // namespace

bool undo_file(run_report &report, const std::string &shown, const std::string &path, const settings &how,
               const file_state *folder, std::unique_ptr<image_file> opened) {
    const std::string backup = path + how.backup_suffix;
    const std::string named = backup_shown(backup);
    try {
        int error = 0;
        const auto looked = look_at(backup, error);
        // Under -r a name too long to take the suffix has no backup either.
        if (!looked && (error == ENOENT || (error == ENAMETOOLONG && folder != nullptr))) {
            const std::string none = "has no backup " + named;
            if (folder == nullptr) throw fix_failure(none);
            report.line("skipped", shown, none);
            return true;
        }
        if (!looked) fail_with_errno("cannot look at its backup " + named, error);
        if (looked->kind != file_kind::regular)
            throw fix_failure("its backup " + named + " is " + looked->kind_name + ", which no fix leaves");
        auto file = opened != nullptr ? std::move(opened) : std::make_unique<image_file>(path);
        const file_state as_read = file->as_opened();
        const auto kept = open_backup(backup, named);
        const file_state backup_as_read = kept->as_opened();
        if (!same_file(backup_as_read, *looked)) throw fix_failure(sentences::changed_while_undone);
        refuse_hard_links(as_read, backup_as_read, named);
        refuse_other_owner(as_read, backup_as_read, named);
        file_window ours(file->descriptor(), [read = file.get()] { return read->stream(); });
        file_window theirs(kept->descriptor(), [read = kept.get()] { return read->stream(); });
        if (const std::string why = why_not_before_fix(ours, as_read.size, theirs, backup_as_read.size); !why.empty())
            throw fix_failure("its backup " + named + " is not this file before a fix: " + why +
                              "; both are left as they stand");
        if (how.dry_run) {
            check_put_back_possible(path, backup);
            report.line("restore", shown);
            return true;
        }
        // A fixer that has it locked is putting its copy in place, which the
        // look before the rename then finds. The backup is locked too: another
        // undo of the same pair holds both until its names are exchanged and
        // the fixed file is gone, and the look after the wait finds that.
        (void)file->lock();
        (void)kept->lock();
        const std::string warning = put_backup_back(path, as_read, backup, backup_as_read, folder, kept->descriptor());
        report.line("restored", shown);
        if (warning.empty()) return true;
        report.warning(shown, warning);
        return false;
    } catch (const fix_failure &failure) {
        report.failure(shown, failure.what());
        return false;
    }
}

}  // namespace sampflip::fix
