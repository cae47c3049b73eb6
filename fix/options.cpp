#include "options.h"

#include <string_view>

namespace sampflip::fix {

command_line parse_command_line(int argc, char **argv) {
    command_line line;
    bool options_end = false;
    for (int i = 1; i < argc && line.error.empty(); ++i) {
        const std::string_view word(argv[i]);
        if (options_end || word.size() < 2 || word[0] != '-') {
            if (word == "-")
                line.error =
                    "'-' would be standard input, which cannot be fixed in place; name a file of that name ./-";
            else
                line.paths.emplace_back(word);
        } else if (word == "--") {
            options_end = true;
        } else if (word == "--recursive") {
            line.how.recursive = true;
        } else if (word == "--dry-run") {
            line.how.dry_run = true;
        } else if (word.starts_with("--")) {
            line.error = "unknown option '" + std::string(word) + "'";
        } else {
            for (const char letter : word.substr(1)) {
                if (letter == 'r') {
                    line.how.recursive = true;
                } else if (letter == 'n') {
                    line.how.dry_run = true;
                } else {
                    line.error = "unknown option '-" + std::string(1, letter) + "'";
                    break;
                }
            }
        }
    }
    if (line.error.empty() && line.paths.empty()) line.error = "no file or folder named";
    return line;
}

}  // namespace sampflip::fix
