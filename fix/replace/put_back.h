// The rules of putting a fix's backup back in its file's place, over the
// calls of system/calls.h: the look at both before the exchange
// (renameat2(RENAME_EXCHANGE)), the look at both after it and the exchange
// back when either changed, the removal of what the fix wrote by way of a
// name of the run's own, and a plain rename where a file system cannot
// exchange names.
#ifndef SAMPFLIP_FIX_REPLACE_PUT_BACK_H
#define SAMPFLIP_FIX_REPLACE_PUT_BACK_H

#include <string>

#include "system/calls.h"

namespace sampflip::fix::replace {

// A file and its backup, in the folder open at `folder`, each as it was read.
struct file_and_backup {
    int folder = -1;
    std::string name;
    file_state as_read;
    std::string backup;
    file_state backup_as_read;
    std::string aside;  // a name of this run's own, for the fixed file on its way out
};

// Puts the backup under the file's name and removes the file, unless either
// has changed since it was read or its name now leads elsewhere: fails then,
// both as they stand.
void put_back(system::calls &calls, const file_and_backup &pair);

}  // namespace sampflip::fix::replace

#endif
