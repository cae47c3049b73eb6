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

namespace {

// The options that only switch a setting on, by their long name and, where
// they have one, their letter.
struct flag {
    std::string_view name;
    char letter;
    bool settings::*setting;
};
constexpr flag flags[] = {
    {"recursive", 'r', &settings::recursive},      {"dry-run", 'n', &settings::dry_run},
    {"keepdate", 'k', &settings::keep_times},      {"flip", '\0', &settings::flip_all},
    {"allow-chown", '\0', &settings::allow_chown}, {"undo", '\0', &settings::undo},
};

const flag *flag_named(std::string_view name) {
    for (const flag &f : flags)
        if (f.name == name) return &f;
    return nullptr;
}

const flag *flag_lettered(char letter) {
    for (const flag &f : flags)
        if (f.letter == letter) return &f;
    return nullptr;
}

// The words of the command line, one at a time, for the options that take
// the next word as their value.
struct words {
    int count;
    char **at;
    int next = 1;

    [[nodiscard]] bool left() const { return next < count; }
    std::string_view take() { return at[next++]; }
};

// --NAME or --NAME=VALUE, NAME whole or abbreviated.
void take_long(std::string_view word, words &rest, command_line &line, backup_request &backup) {
    const std::size_t equals = word.find('=');
    const std::string given(word.substr(0, equals));
    const bool valued = equals != std::string_view::npos;
    const std::string_view value = valued ? word.substr(equals + 1) : std::string_view();
    const long_option option = pm_long_option(given.c_str(), long_options);
    const std::string_view name(option.match == option_match::one ? option.name : "");
    if (const flag *f = flag_named(name); f != nullptr) {
        if (valued)
            line.error = "option '--" + std::string(name) + "' takes no value";
        else
            line.how.*(f->setting) = true;
    } else if (name == "backup") {
        if (valued)
            backup.ask(value);
        else
            backup.ask();
    } else if (name == "suffix") {
        if (valued)
            backup.ask(value);
        else if (rest.left())
            backup.ask(rest.take());
        else
            line.error = "option '--suffix' needs a suffix";
    } else {
        line.error = long_option_error(word, option);
    }
}

// -LETTERS, bundled or not; -S takes the rest of its word, or the next word.
void take_short(std::string_view word, words &rest, command_line &line, backup_request &backup) {
    for (std::size_t at = 1; at < word.size(); ++at) {
        const char letter = word[at];
        if (const flag *f = flag_lettered(letter); f != nullptr) {
            line.how.*(f->setting) = true;
        } else if (letter == 'b') {
            backup.ask();
        } else if (letter == 'S') {
            if (at + 1 < word.size())
                backup.ask(word.substr(at + 1));
            else if (rest.left())
                backup.ask(rest.take());
            else
                line.error = "option '-S' needs a suffix";
            return;
        } else {
            line.error = "unknown option '-" + std::string(1, letter) + "'";
            return;
        }
    }
}

// The suffix in force, once every word is read: --undo puts back the
// backups under -b's. It writes nothing of its own, so what a fix's copy
// takes means nothing to it.
void settle_suffix(command_line &line, const backup_request &backup) {
    if (!line.error.empty() || (!line.how.undo && !backup.wanted)) return;
    if (line.how.undo && (line.how.flip_all || line.how.keep_times || line.how.allow_chown)) {
        line.error = sentences::undo_writes_nothing;
    } else if (const char *refused = system::why_no_backups(); refused != nullptr) {
        line.error = line.how.undo ? sentences::no_undo_here : refused;
    } else {
        line.how.backup_suffix = backup.suffix.value_or(default_backup_suffix);
        line.error = backup_suffix_error(line.how.backup_suffix);
    }
}

}  // namespace

command_line parse_command_line(int argc, char **argv) {
    command_line line;
    backup_request backup;
    bool options_end = false;
    for (words rest{argc, argv}; rest.left() && line.error.empty();) {
        const std::string_view word = rest.take();
        if (options_end || word.size() < 2 || word[0] != '-') {
            if (word == "-")
                line.error =
                    "'-' would be standard input, which cannot be fixed in place; name a file of that name ./-";
            else
                line.paths.emplace_back(word);
        } else if (word == "--") {
            options_end = true;
        } else if (word.starts_with("--")) {
            take_long(word, rest, line, backup);
        } else {
            take_short(word, rest, line, backup);
        }
    }
    settle_suffix(line, backup);
    if (line.error.empty() && line.paths.empty()) line.error = "no file or folder named";
    return line;
}

}  // namespace sampflip::fix
