// How a new copy takes a file's place on Windows without the file being, even
// for a moment, more open or less read-only than it was: the copy is private
// while it is written, takes the file's access list and attributes at the
// end, and is renamed over the file through its own handle.
#ifndef SAMPFLIP_FIX_REPLACE_WINDOWS_H
#define SAMPFLIP_FIX_REPLACE_WINDOWS_H

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not windows.h's macros
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <memory>
#include <string>

namespace sampflip::fix {

// What the new copy is created with: an access list that lets its owner, and
// no one else, in.
class private_security {
public:
    private_security();
    ~private_security();
    private_security(const private_security &) = delete;
    private_security &operator=(const private_security &) = delete;
    // Null when none could be made; the copy then gets the folder's.
    [[nodiscard]] SECURITY_ATTRIBUTES *attributes() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// Gives `copy` the access list of `original`, inherited entries still
// inherited. ERROR_SUCCESS, or what failed.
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
