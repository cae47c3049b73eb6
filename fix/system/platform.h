// What differs between systems outside the file layer: the command line's
// words, how names are separated, and whether -b can be had.
// posix/platform.cpp and windows/platform.cpp, chosen by CMake.
#ifndef SAMPFLIP_FIX_SYSTEM_PLATFORM_H
#define SAMPFLIP_FIX_SYSTEM_PLATFORM_H

#include <string>
#include <vector>

namespace sampflip::fix::system {

// The words of the command line, in UTF-8, the program's name first. On
// Windows the narrow ones that main gets are in the code page, where a
// character that it lacks becomes a look-alike ("best fit") or '?', and
// names another file or none: they come from the wide command line.
std::vector<std::string> command_line_words(int argc, char **argv);

// The characters that end a folder's part of a path: "/", or on Windows
// "/\\". A POSIX name may hold a backslash, which is no separator there.
const char *name_separators();

// Why -b cannot be had on this system, or nullptr where it can.
const char *why_no_backups();

}  // namespace sampflip::fix::system

#endif
