#include "replace/put_in_place.h"

#include <cerrno>

#include "file_access.h"
#include "fix_failure.h"
#include "sentences.h"

namespace sampflip::fix::replace {
namespace {

// The copy is in place, or the file as read is kept under the temporary
// name: a signal must no longer remove what that name holds.
void mark_placed(system::calls &calls, copy_beside &copy) {
    copy.placed = true;
    calls.let_go_of_removal(copy.pending);
    copy.pending = -1;
}

// Whether `name` in the copy's folder is the copy itself.
bool holds_copy(system::calls &calls, const copy_beside &copy, const std::string &name) {
    file_state named;
    file_state open;
    return calls.look_at_name(copy.folder, name, named) == 0 && calls.look_at_open(copy.copy, open) == 0 &&
           same_file(named, open);
}

// Exchanges the names of the copy and the file as read back, after the
// exchange that put the copy in place, so that the file stands under its
// name again and the copy is removed as any not put in place. A file that
// another program put in the copy's place meanwhile is neither exchanged
// away nor removed: fails then, with `why` and where each is.
void trade_back(system::calls &calls, copy_beside &copy, const std::string &why) {
    const std::string theirs = why + ", and another program put a file in its place meanwhile";
    // Another program may have put its own file under the name since the
    // first exchange, as an editor saves one: an exchange would put that file
    // under the temporary name, where it would be removed as the copy.
    if (!holds_copy(calls, copy, copy.name))
        throw fix_failure(theirs + ", which stays there; its bytes as they were are in " + copy.described);
    if (const int error = calls.exchange(copy.folder, copy.temporary, copy.name); error != 0)
        fail_with_errno(why + ", and its bytes could not be put back in its place; they are in " + copy.described,
                        error);
    // Or between that look and the exchange: the file is back in its place,
    // and theirs is kept too.
    if (!holds_copy(calls, copy, copy.temporary)) throw fix_failure(theirs + ", which is now in " + copy.described);
    // The file is back under its name, as it stood; the copy is removed as
    // any copy not put in place is.
    copy.placed = false;
    copy.pending = calls.hold_for_removal(copy.folder, copy.temporary);
    if (copy.pending < 0) throw fix_failure(sentences::cannot_track_copy);
}

// After the exchange: gives the file as read, now under the temporary name,
// the backup's name, or exchanges the names back.
void keep_backup(system::calls &calls, copy_beside &copy) {
    // A kill before this rename leaves the file as read there, whole, under
    // the temporary name.
    const std::string backup = copy.name + copy.backup_suffix;
    int error = calls.rename_without_replacing(copy.folder, copy.temporary, backup);
    if (error == 0) return;
    // A file system that cannot refuse to replace in a rename: a link never
    // replaces.
    if (flag_unsupported(error)) {
        error = calls.link(copy.folder, copy.temporary, backup);
        if (error == 0) {
            (void)calls.remove(copy.folder, copy.temporary);
            return;
        }
    }
    const std::string sentence = error == EEXIST ? backup_taken(backup) : backup_not_made(backup, error);
    trade_back(calls, copy, sentence);
    throw fix_failure(sentence);
}

// Another program may still write to the file, or put another in its place,
// after the look before the exchange, which a rename would then throw away.
// What went out is looked at again: unless it is the file as read, not
// written to since and carrying the attributes its copy took, the names are
// exchanged back. (Its change time moves with the exchange, so cannot tell
// whether its attributes did before.)
void after_exchange(system::calls &calls, copy_beside &copy, int original, const file_state &as_read,
                    const system::attribute_values &given) {
    file_state out;
    const bool as_read_still = calls.look_at_name(copy.folder, copy.temporary, out) == 0 && same_file(out, as_read) &&
                               as_it_was_read(out, as_read) && calls.carries(original, given);
    // Either way the temporary name holds the file as read now: a signal
    // must not remove it, kept or not.
    mark_placed(calls, copy);
    if (!as_read_still) {
        trade_back(calls, copy, sentences::changed_while_fixed);
        throw fix_failure(sentences::changed_meanwhile);
    }
    if (!copy.backup_suffix.empty()) {
        keep_backup(calls, copy);
        return;
    }
    (void)calls.remove(copy.folder, copy.temporary);  // the file as read
}

// Where names cannot be exchanged: the backup is a second name of the file,
// given before the rename so that no moment leaves the file without one; a
// link never takes a name that is taken.
void rename_over(system::calls &calls, copy_beside &copy) {
    const std::string backup = copy.name + copy.backup_suffix;
    if (!copy.backup_suffix.empty()) {
        if (const int error = calls.link(copy.folder, copy.name, backup); error != 0)
            throw fix_failure(error == EEXIST ? backup_taken(backup) : backup_not_made(backup, error));
    }
    if (const int error = calls.rename(copy.folder, copy.temporary, copy.name); error != 0) {
        if (!copy.backup_suffix.empty()) (void)calls.remove(copy.folder, backup);
        fail_with_errno(sentences::cannot_put_in_place, error);
    }
    mark_placed(calls, copy);
}

}  // namespace

bool as_it_was_read(const file_state &now, const file_state &as_read) {
    return now.size == as_read.size && now.modified_ns == as_read.modified_ns && now.links == as_read.links &&
           now.permissions == as_read.permissions && now.owner == as_read.owner && now.group == as_read.group;
}

bool flag_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

void put_in_place(system::calls &calls, copy_beside &copy, int original, const file_state &as_read,
                  const system::attribute_values &given) {
    // The file the name leads to, when it is the file as read, is the one
    // open: fstatat(AT_SYMLINK_NOFOLLOW) on the name tells both.
    file_state named;
    if (calls.look_at_name(copy.folder, copy.name, named) != 0 || !unchanged(as_read, named))
        throw fix_failure(sentences::changed_meanwhile);
    const int error = calls.exchange(copy.folder, copy.temporary, copy.name);
    if (error == 0) {
        after_exchange(calls, copy, original, as_read, given);
        return;
    }
    if (!flag_unsupported(error)) fail_with_errno(sentences::cannot_put_in_place, error);
    rename_over(calls, copy);
}

}  // namespace sampflip::fix::replace
