// The rules of putting a new copy in its file's place, over the calls of
// system/calls.h: the look before the exchange, the exchange itself
// (renameat2(RENAME_EXCHANGE)) and the look after it, the backup, the trade
// back when either look finds the file changed, and the fallbacks where a
// file system cannot exchange names or refuse to replace one.
#ifndef SAMPFLIP_FIX_REPLACE_PUT_IN_PLACE_H
#define SAMPFLIP_FIX_REPLACE_PUT_IN_PLACE_H

#include <string>

#include "system/calls.h"

namespace sampflip::fix::replace {

// A copy written beside its file, in the same folder.
struct copy_beside {
    int folder = -1;            // the folder's descriptor
    std::string name;           // the file's name in it
    std::string temporary;      // the copy's
    std::string backup_suffix;  // empty without -b
    int copy = -1;              // the copy's descriptor
    std::string described;      // "its new copy NAME", for messages
    // The copy holds the file's name now, or the file as read is kept: no
    // longer to be removed as a copy that was not put in place.
    bool placed = false;
    int pending = -1;  // its slot among the copies a signal removes, or -1
};

// Whether the file is as it was read, but for its change time, which an
// exchange of names moves: not written to, given another name, nor given
// other permissions, owner or group, which the copy took from it as read.
[[nodiscard]] bool as_it_was_read(const file_state &now, const file_state &as_read);

// Whether a rename's flag failed with `error` because the file system, or
// the system, has no such flag: the rename is then made another way.
[[nodiscard]] bool flag_unsupported(int error);

// Renames the copy over the file, unless the file open at `original` has
// changed since `as_read` (`given`, the attributes its copy took, included)
// or its name now leads elsewhere: fails then, the file as it stands. With a
// backup suffix, the file as read then takes the backup's name, or where
// that name is taken, its own again: the file fails as it stood.
void put_in_place(system::calls &calls, copy_beside &copy, int original, const file_state &as_read,
                  const system::attribute_values &given);

}  // namespace sampflip::fix::replace

#endif
