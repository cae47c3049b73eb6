// The Windows side of system/platform.h: the wide command line, backslashes
// that separate names, and no -b.
#include "system/windows/windows_api.h"

// After windows.h, whose types it takes.
#include <shellapi.h>

#include "sentences.h"
#include "system/platform.h"
#include "system/windows/wide.h"

namespace sampflip::fix::system {

std::vector<std::string> command_line_words(int argc, char **argv) {
    int count = 0;
    wchar_t **const words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words != nullptr && i < count; ++i) arguments.push_back(utf8_of(words[i]));
    LocalFree(words);
    if (arguments.empty()) arguments.assign(argv, argv + argc);
    return arguments;
}

const char *name_separators() { return "/\\"; }

const char *why_no_backups() { return sentences::no_backups_here; }

}  // namespace sampflip::fix::system
