#include "system/windows/windows_api.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "native_path.h"
#include "system/windows/wide.h"

namespace sampflip::fix {
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// What Windows makes of `path` when it is handed to a file function:
// absolute, with backslashes, drive-relative forms resolved against the
// drive's current folder. Empty when it cannot say.
std::wstring full_path(const std::wstring &path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        // Too small a buffer gets the length needed, its final null included.
        const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return {};
        const bool fits = length < full.size();
        full.resize(length);
        if (fits) return full;
    }
}

// `full` in the form that no file function trims, maps to a device or
// limits to MAX_PATH.
std::wstring long_form(const std::wstring &full) {
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string sentence_for(DWORD code) {
    if (code == ERROR_ACCESS_DENIED) return std::strerror(EACCES);
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) return std::strerror(ENOENT);
    if (code == ERROR_DIRECTORY) return std::strerror(ENOTDIR);
    return "system error " + std::to_string(code);
}

}  // namespace

std::string reachable_path(const std::string &path) {
    // A long path is taken as it stands, as Windows takes it.
    if (path.starts_with("\\\\?\\")) return path;
    const std::wstring typed = wide_of(path);
    std::size_t last_start = 0;
    for (std::size_t at = typed.size(); at > 0; --at)
        if (is_separator(typed[at - 1])) {
            last_start = at;
            break;
        }
    if (last_start == 0 && typed.size() >= 2 && typed[1] == L':') last_start = 2;  // Y:name
    const std::wstring last = typed.substr(last_start);
    // Only the folder part goes through Windows' own reading of a path,
    // which would trim the last name or take it for a device.
    std::wstring full;
    if (last.empty() || last == L"." || last == L"..") {
        full = full_path(typed);
    } else {
        full = full_path(last_start == 0 ? std::wstring(L".") : typed.substr(0, last_start));
        if (!full.empty() && !is_separator(full.back())) full += L'\\';
        if (!full.empty()) full += last;
    }
    // Unresolved, the path fails where it is used, with the system's reason.
    return full.empty() ? path : utf8_of(long_form(full));
}

std::string joined_path(const std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::string shown_path(const std::string &shown, const std::string &name) {
    if (shown.empty() || shown.back() == '/' || shown.back() == '\\') return shown + name;
    if (shown.size() == 2 && shown[1] == ':') return shown + name;
    const bool slashes_only = shown.find('/') != std::string::npos && shown.find('\\') == std::string::npos;
    return shown + (slashes_only ? "/" : "\\") + name;
}

const char *unreachable_name(std::string_view name) {
    if (name.find_first_of("\\/") == std::string_view::npos) return nullptr;
    return "its name holds a backslash, which Windows reads as a separator, so no path reaches it; it is left as it "
           "stands";
}

bool list_folder(const std::string &folder, std::vector<listed_name> &names, std::string &error) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(wide_of(joined_path(folder, "*")).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // The root of a drive lists no "." or "..", so it may list nothing.
        if (code == ERROR_FILE_NOT_FOUND) return true;
        error = sentence_for(code);
        return false;
    }
    DWORD code = ERROR_SUCCESS;
    while (code == ERROR_SUCCESS) {
        const std::wstring name = found.cFileName;
        const bool is_folder = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                               FILE_ATTRIBUTE_DIRECTORY;
        if (name != L"." && name != L"..") names.push_back({utf8_of(name), false, is_folder});
        if (!FindNextFileW(search, &found)) code = GetLastError();
    }
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) error = sentence_for(code);
    return code == ERROR_NO_MORE_FILES;
}

}  // namespace sampflip::fix
