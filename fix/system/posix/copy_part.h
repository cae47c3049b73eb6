// What a new copy keeps on a POSIX system beside its names and stream.
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_COPY_PART_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_COPY_PART_H

#include <cstdint>
#include <memory>
#include <string>

#include "file_access.h"
#include "system/calls.h"

namespace sampflip::fix {

struct new_copy::system_part {
    std::shared_ptr<const int> folder;  // the folder's descriptor, shared by its copies
    int pending = -1;                   // its place among the copies a signal removes
    std::uint64_t device = 0;           // of its file system
    // The file's extended attributes, its ACL among them, as the copy was
    // given them; the file must carry them still when it goes.
    system::attribute_values attributes;
    // With -b: the file as read is kept under its name and this.
    std::string backup_suffix;
};

}  // namespace sampflip::fix

#endif
