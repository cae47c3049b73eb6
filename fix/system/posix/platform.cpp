// The POSIX side of system/platform.h: words and names as they are.
#include "system/platform.h"

namespace sampflip::fix::system {

std::vector<std::string> command_line_words(int argc, char **argv) { return {argv, argv + argc}; }

const char *name_separators() { return "/"; }

const char *why_no_backups() { return nullptr; }

}  // namespace sampflip::fix::system
