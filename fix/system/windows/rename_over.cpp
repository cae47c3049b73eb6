#include "system/windows/rename_over.h"

#include <aclapi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sampflip::fix {
namespace {

// FILE_RENAME_INFO with its Flags, as SetFileInformationByHandle takes it for
// FileRenameInfoEx (Windows 10 1809 on), which MinGW's headers give only to
// programs that require that version, and without the last flag.
constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD replace_if_exists = 0x1;
constexpr DWORD posix_semantics = 0x2;
constexpr DWORD ignore_read_only_attribute = 0x40;

struct rename_request {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[1];
};

bool unsupported(DWORD code) {
    return code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION ||
           code == ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD rename_through_handle(HANDLE copy, const std::wstring &target) {
    const std::size_t bytes = offsetof(rename_request, name) + (target.size() + 1) * sizeof(WCHAR);
    std::vector<std::uint64_t> storage((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto *request = reinterpret_cast<rename_request *>(storage.data());
    request->flags = replace_if_exists | posix_semantics | ignore_read_only_attribute;
    request->root = nullptr;
    request->name_bytes = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::memcpy(request->name, target.c_str(), (target.size() + 1) * sizeof(WCHAR));
    if (SetFileInformationByHandle(copy, rename_info_ex, request, static_cast<DWORD>(bytes))) return ERROR_SUCCESS;
    return GetLastError();
}

// One attempt: by handle where Windows can, else by name unless the target is
// read-only, which a rename by name would first have to make writable.
DWORD rename_once(HANDLE copy, const std::wstring &from, const std::wstring &target, bool &read_only_refused) {
    const DWORD code = rename_through_handle(copy, target);
    if (!unsupported(code)) return code;
    const DWORD target_attributes = GetFileAttributesW(target.c_str());
    if (target_attributes != INVALID_FILE_ATTRIBUTES && (target_attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        read_only_refused = true;
        return ERROR_ACCESS_DENIED;
    }
    if (MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return ERROR_SUCCESS;
    return GetLastError();
}

bool set_attributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The access list of `file` and what holds it, freed with the holder.
struct access_list {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = ERROR_SUCCESS;
    explicit access_list(HANDLE file)
        : code(GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                               &descriptor)) {}
    ~access_list() { LocalFree(descriptor); }
    access_list(const access_list &) = delete;
    access_list &operator=(const access_list &) = delete;
};

bool same_list(const access_list &a, const access_list &b) {
    if (a.list == nullptr || b.list == nullptr) return a.list == b.list;
    return a.list->AclSize == b.list->AclSize && std::memcmp(a.list, b.list, a.list->AclSize) == 0;
}

}  // namespace

DWORD copy_access_list(HANDLE original, HANDLE copy) {
    const access_list wanted(original);
    if (wanted.code != ERROR_SUCCESS) return wanted.code;
    // Most often the folder gave both the same list. Under wine, a list is
    // made up from the Unix mode, and setting one changes the mode: setting
    // none keeps it.
    const access_list given(copy);
    if (given.code == ERROR_SUCCESS && same_list(wanted, given)) return ERROR_SUCCESS;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool is_protected =
        GetSecurityDescriptorControl(wanted.descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
    // Unprotected, the inherited entries are taken afresh from the folder,
    // which is where the original's came from.
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION |
        (is_protected ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    return SetSecurityInfo(copy, SE_FILE_OBJECT, what, nullptr, nullptr, wanted.list, nullptr);
}

DWORD rename_over(HANDLE copy, const std::wstring &from, const std::wstring &target, DWORD attributes,
                  bool &read_only_refused) {
    constexpr int most_attempts = 20;
    constexpr DWORD pause_ms = 50;
    read_only_refused = false;
    for (int attempt = 1;; ++attempt) {
        if (!set_attributes(copy, attributes)) return GetLastError();
        const DWORD code = rename_once(copy, from, target, read_only_refused);
        if (code == ERROR_SUCCESS) return code;
        (void)set_attributes(copy, attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        if (read_only_refused || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
            attempt == most_attempts)
            return code;
        Sleep(pause_ms);
    }
}

}  // namespace sampflip::fix
