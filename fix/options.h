// sampflip-fix's command line: options, then the paths to fix.
#ifndef SAMPFLIP_FIX_OPTIONS_H
#define SAMPFLIP_FIX_OPTIONS_H

#include <string>
#include <vector>

#include "fix_file.h"

namespace sampflip::fix {

struct command_line {
    settings how;
    std::vector<std::string> paths;
    std::string error;  // what is wrong with the command line, if anything
};

// The long options besides --help and --version, for pm_set_long_options.
extern const char *const long_options[];

// -r/--recursive and -n/--dry-run, short ones bundled or not, long ones whole
// or abbreviated as getopt_long takes them; "--" ends the options. --help and
// --version have been answered by pnm_init.
command_line parse_command_line(int argc, char **argv);

}  // namespace sampflip::fix

#endif
