// The files that sampflip-guess is told to judge, by the names that its
// command line gives, in UTF-8 on every system.
#ifndef SAMPFLIP_GUESS_NAMED_FILE_H
#define SAMPFLIP_GUESS_NAMED_FILE_H

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace sampflip::guess {

// Opens the file `name` for reading, in binary; nullptr with errno set when
// it cannot.
std::FILE *open_named(std::string_view name);

#ifdef _WIN32
// The command line as Windows holds it, in UTF-8: the narrow one that main
// gets is in the code page, where a character that it lacks becomes a
// look-alike ("best fit") or '?', and names another file or none. Empty when
// Windows gives none.
std::vector<std::string> utf8_command_line();
#endif

}  // namespace sampflip::guess

#endif
