// renameat2's flags, which Linux has (linux/rename_flags.cpp) and other
// systems lack (posix/rename_flags_none.cpp: ENOSYS).
#ifndef SAMPFLIP_FIX_SYSTEM_POSIX_RENAME_FLAGS_H
#define SAMPFLIP_FIX_SYSTEM_POSIX_RENAME_FLAGS_H

#include <string>

namespace sampflip::fix::system {

// renameat2(RENAME_EXCHANGE): 0 or the error.
int exchange_names(int folder, const std::string &one, const std::string &other);
// renameat2(RENAME_NOREPLACE): 0 or the error.
int rename_without_replacing(int folder, const std::string &from, const std::string &to);

}  // namespace sampflip::fix::system

#endif
