#include "options.h"

#include <optional>
#include <string_view>

#include "dravel.h"
#include "sentences.h"
#include "system/platform.h"

namespace sampflip::fix {

const char *const long_options[] = {"recursive", "dry-run",     "backup", "suffix", "keepdate",
                                    "flip",      "allow-chown", "undo",   nullptr};

namespace {

// An abbreviation of --help or --version never gets here: pnm_init has
// answered it.
std::string long_option_error(std::string_view word, const long_option &option) {
    if (option.match == option_match::several) return "option '" + std::string(word) + "' is ambiguous";
    return "unknown option '" + std::string(word) + "'";
}

std::string lower_case(std::string_view text) {
    std::string lower(text);
    for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

// What the options ask for, before the suffix is settled: -b alone takes
// the default, and the last suffix named wins wherever -b stands.
struct backup_request {
    bool wanted = false;
    std::optional<std::string> suffix;

    void ask() { wanted = true; }
    void ask(std::string_view named) {
        wanted = true;
        suffix = std::string(named);
    }
};

}  // namespace

std::string backup_suffix_error(std::string_view suffix) {
    if (suffix.empty()) return "the backup suffix is empty: a backup would take its file's own name";
    if (suffix.find('/') != std::string_view::npos)
        return "the backup suffix '" + std::string(suffix) + "' holds a '/': a backup stays beside its file";
    // The whole extension, or its end after a name that holds the rest of
    // it ("photo.p" and "gm").
    const std::string lower = lower_case(suffix);
    for (const std::string_view extension : {".pam", ".pgm", ".ppm", ".pbm", ".pnm"}) {
        for (std::size_t from = 0; from < extension.size(); ++from) {
            const std::string_view rest = extension.substr(from);
            if (from == 0 ? !lower.ends_with(rest) : lower != rest) continue;
            return "the backup suffix '" + std::string(suffix) + "' can give a backup a name that ends in " +
                   std::string(extension) + ", which -r would take for an image to fix and flip back; " +
                   "choose another, such as ~ or .orig";
        }
    }
    return {};
}

command_line parse_command_line(int argc, char **argv) {
    command_line line;
    backup_request backup;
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
            const std::size_t equals = word.find('=');
            const std::string given(word.substr(0, equals));
            const bool valued = equals != std::string_view::npos;
            const std::string_view value = valued ? word.substr(equals + 1) : std::string_view();
            const long_option option = pm_long_option(given.c_str(), long_options);
            const std::string_view name(option.match == option_match::one ? option.name : "");
            const bool flag = name == "recursive" || name == "dry-run" || name == "keepdate" || name == "flip" ||
                              name == "allow-chown" || name == "undo";
            if (valued && flag) {
                line.error = "option '--" + std::string(name) + "' takes no value";
            } else if (name == "recursive") {
                line.how.recursive = true;
            } else if (name == "dry-run") {
                line.how.dry_run = true;
            } else if (name == "undo") {
                line.how.undo = true;
            } else if (name == "keepdate") {
                line.how.keep_times = true;
            } else if (name == "flip") {
                line.how.flip_all = true;
            } else if (name == "allow-chown") {
                line.how.allow_chown = true;
            } else if (name == "backup") {
                if (valued)
                    backup.ask(value);
                else
                    backup.ask();
            } else if (name == "suffix") {
                if (valued)
                    backup.ask(value);
                else if (i + 1 < argc)
                    backup.ask(std::string_view(argv[++i]));
                else
                    line.error = "option '--suffix' needs a suffix";
            } else {
                line.error = long_option_error(word, option);
            }
        } else {
            for (std::size_t at = 1; at < word.size(); ++at) {
                const char letter = word[at];
                if (letter == 'r') {
                    line.how.recursive = true;
                } else if (letter == 'n') {
                    line.how.dry_run = true;
                } else if (letter == 'k') {
                    line.how.keep_times = true;
                } else if (letter == 'b') {
                    backup.ask();
                } else if (letter == 'S') {
                    if (at + 1 < word.size())
                        backup.ask(word.substr(at + 1));
                    else if (i + 1 < argc)
                        backup.ask(std::string_view(argv[++i]));
                    else
                        line.error = "option '-S' needs a suffix";
                    break;
                } else {
                    line.error = "unknown option '-" + std::string(1, letter) + "'";
                    break;
                }
            }
        }
    }
    // --undo puts back the backups under the suffix in force: -b's. It
    // writes nothing of its own, so what a fix's copy takes means nothing.
    if (line.error.empty() && line.how.undo) {
        if (line.how.flip_all || line.how.keep_times || line.how.allow_chown) {
            line.error = sentences::undo_writes_nothing;
        } else if (system::why_no_backups() != nullptr) {
            line.error = sentences::no_undo_here;
        } else {
            line.how.backup_suffix = backup.suffix.value_or(default_backup_suffix);
            line.error = backup_suffix_error(line.how.backup_suffix);
        }
    } else if (line.error.empty() && backup.wanted) {
        if (const char *refused = system::why_no_backups(); refused != nullptr) {
            line.error = refused;
        } else {
            line.how.backup_suffix = backup.suffix.value_or(default_backup_suffix);
            line.error = backup_suffix_error(line.how.backup_suffix);
        }
    }
    if (line.error.empty() && line.paths.empty()) line.error = "no file or folder named";
    return line;
}

}  // namespace sampflip::fix
