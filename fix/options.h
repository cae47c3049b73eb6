// sampflip-fix's command line: options, then the paths to fix.
#ifndef SAMPFLIP_FIX_OPTIONS_H
#define SAMPFLIP_FIX_OPTIONS_H

#include <string>
#include <string_view>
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

// -r/--recursive, -n/--dry-run, -k/--keepdate, --flip, --allow-chown,
// -b/--backup[=SUFFIX], -S/--suffix SUFFIX and --undo, whose backups are
// those of that suffix,
// short ones bundled or not (-S takes the rest of its word, or the next
// word), long ones whole or abbreviated as getopt_long takes them, with
// "=VALUE" or, for --suffix, the next word; "--" ends the options. --help and
// --version have been answered by pnm_init.
command_line parse_command_line(int argc, char **argv);

// The suffix that -b gives backups when no other is named, as GNU tools do.
inline constexpr const char *default_backup_suffix = "~";

// Why `suffix` cannot serve for backups, or nothing: empty, holding a '/',
// or able to give a backup a name that -r would take for an image to fix.
std::string backup_suffix_error(std::string_view suffix);

}  // namespace sampflip::fix

#endif
