#include "options.h"

#include <string_view>

#include "dravel.h"

namespace sampflip::fix {

const char *const long_options[] = {"recursive", "dry-run", nullptr};

namespace {

// An abbreviation of --help or --version never gets here: pnm_init has
// answered it.
std::string long_option_error(std::string_view word, const long_option &option) {
    if (option.match == option_match::several) return "option '" + std::string(word) + "' is ambiguous";
    return "unknown option '" + std::string(word) + "'";
}

}  // namespace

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
        } else if (word.starts_with("--")) {
            const long_option option = pm_long_option(argv[i], long_options);
            const std::string_view name(option.match == option_match::one ? option.name : "");
            if (name == "recursive")
                line.how.recursive = true;
            else if (name == "dry-run")
                line.how.dry_run = true;
            else
                line.error = long_option_error(word, option);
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
