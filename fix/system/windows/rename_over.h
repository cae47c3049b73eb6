// How a new copy takes a file's place on Windows without the file being, even
// for a moment, more open or less read-only than it was: the copy takes the
// file's access list and attributes at the end, and is renamed over the file
// through its own handle.
#ifndef SAMPFLIP_FIX_SYSTEM_WINDOWS_RENAME_OVER_H
#define SAMPFLIP_FIX_SYSTEM_WINDOWS_RENAME_OVER_H

#include "system/windows/windows_api.h"

#include <string>

namespace sampflip::fix {

// Gives `copy` the access list of `original`, inherited entries still
// inherited; nothing when the folder gave the original all of its list, as it
// gave the copy. ERROR_SUCCESS, or what failed.
DWORD copy_access_list(HANDLE original, HANDLE copy);

// Renames `copy`, at `from`, over `target`, with `attributes` on it for the rename only
// while a rename is tried, so that a copy left by a kill is not read-only.
// A read-only target is replaced without being made writable first; where
// Windows cannot do that (before Windows 10 1809), ERROR_ACCESS_DENIED with
// `read_only_refused` set. Waits a little for a scanner or indexer that holds
// either file.
DWORD rename_over(HANDLE copy, const std::wstring &from, const std::wstring &target, DWORD attributes,
                  bool &read_only_refused);

}  // namespace sampflip::fix

#endif
