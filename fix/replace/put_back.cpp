#include "replace/put_back.h"

#include "file_access.h"
#include "fix_failure.h"
#include "replace/put_in_place.h"
#include "sentences.h"

namespace sampflip::fix::replace {
namespace {

// Whether `name` leads to the file `as_read`, unchanged since; its change
// time moved with an exchange when `exchanged`.
bool leads_to(system::calls &calls, int folder, const std::string &name, const file_state &as_read, bool exchanged) {
    file_state now;
    if (calls.look_at_name(folder, name, now) != 0 || !same_file(now, as_read)) return false;
    return exchanged ? as_it_was_read(now, as_read) : unchanged(as_read, now);
}

void fail_to_remove(const std::string &where, int error) {
    fail_with_errno("its backup is back in its place, but the file as the fix left it, now under " + where +
                        ", could not be removed",
                    error);
}

// What the fix wrote, now under the backup's name, where another program may
// have put its own file since the look after the exchange: it goes to a name
// of this run's own (renameat2(RENAME_NOREPLACE), else linkat, which never
// replaces either), is looked at there, and is removed only when it is the
// fixed file as read. Anything else goes back under the backup's name.
void remove_fixed_file(system::calls &calls, const file_and_backup &pair) {
    const int folder = pair.folder;
    bool linked = false;
    int error = calls.rename_without_replacing(folder, pair.backup, pair.aside);
    if (error != 0 && flag_unsupported(error)) {
        error = calls.link(folder, pair.backup, pair.aside);
        linked = error == 0;
    }
    if (error != 0) fail_to_remove("the backup's name", error);
    file_state expected = pair.as_read;
    expected.links += linked ? 1 : 0;
    if (!leads_to(calls, folder, pair.aside, expected, true)) {
        const int back =
            linked ? calls.remove(folder, pair.aside) : calls.rename_without_replacing(folder, pair.aside, pair.backup);
        if (back != 0)
            fail_with_errno(std::string(sentences::changed_while_undone_short) +
                                ", and what was under its backup's name could not be put back there from " +
                                backup_shown(pair.aside),
                            back);
        throw fix_failure(std::string(sentences::changed_while_undone_short) +
                          "; its backup is back in its place, and what is under the backup's name is left as it "
                          "stands");
    }
    // Without a rename that refuses to replace, what came under the backup's
    // name between the link and this unlinkat is lost, as to a fix's rename.
    if (linked) {
        if (const int removed = calls.remove(folder, pair.backup); removed != 0)
            fail_to_remove("the backup's name", removed);
    }
    if (const int removed = calls.remove(folder, pair.aside); removed != 0)
        fail_to_remove(backup_shown(pair.aside), removed);
}

}  // namespace

void put_back(system::calls &calls, const file_and_backup &pair) {
    const int folder = pair.folder;
    if (!leads_to(calls, folder, pair.name, pair.as_read, false) ||
        !leads_to(calls, folder, pair.backup, pair.backup_as_read, false))
        throw fix_failure(sentences::changed_while_undone);
    const int error = calls.exchange(folder, pair.backup, pair.name);
    if (error != 0) {
        if (!flag_unsupported(error)) fail_with_errno(sentences::cannot_put_back, error);
        // Without an exchange the look before is the last: a file put under
        // either name since is lost to the rename, as to a fix's.
        if (const int renamed = calls.rename(folder, pair.backup, pair.name); renamed != 0)
            fail_with_errno(sentences::cannot_put_back, renamed);
        return;
    }
    // Another program may have put a file under either name since the look
    // before, as an editor saves one: the names go back, and theirs stays.
    if (!leads_to(calls, folder, pair.name, pair.backup_as_read, true) ||
        !leads_to(calls, folder, pair.backup, pair.as_read, true)) {
        if (const int back = calls.exchange(folder, pair.backup, pair.name); back != 0)
            fail_with_errno(std::string(sentences::changed_while_undone_short) +
                                ", and the names could not be traded back; the file as the fix left it is under "
                                "its backup's name",
                            back);
        throw fix_failure(sentences::changed_while_undone);
    }
    remove_fixed_file(calls, pair);
}

}  // namespace sampflip::fix::replace
