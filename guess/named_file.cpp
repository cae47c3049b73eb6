#include "named_file.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not windows.h's macros
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <cerrno>
#endif

namespace sampflip::guess {

#ifdef _WIN32
namespace {

// A word of the command line in UTF-8. A surrogate without its pair, which
// no UTF-8 can hold, becomes U+FFFD: that name then opens no file.
std::string utf8_of(const wchar_t *word) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, word, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, word, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();  // the terminating null
    return text;
}

std::wstring wide_of(std::string_view name) {
    const int length = static_cast<int>(name.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.data(), length, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    if (size > 0) (void)MultiByteToWideChar(CP_UTF8, 0, name.data(), length, text.data(), size);
    return text;
}

}  // namespace

std::vector<std::string> utf8_command_line() {
    int count = 0;
    wchar_t **const words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words != nullptr && i < count; ++i) arguments.push_back(utf8_of(words[i]));
    LocalFree(words);
    return arguments;
}

std::FILE *open_named(std::string_view name) {
    const std::wstring wide = wide_of(name);
    // As on POSIX, where an empty name names no file.
    if (wide.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(wide.c_str(), L"rb");
}
#else
std::FILE *open_named(std::string_view name) { return std::fopen(std::string(name).c_str(), "rb"); }
#endif

}  // namespace sampflip::guess
