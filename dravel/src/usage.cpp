/*
 * Keeps the command-line state set once at startup in file globals and builds from it the help,
 * synopsis and example commands that messages quote. answer_help_and_version stores argc and argv,
 * so given_arguments and arguments_were_given report nothing before it runs. pm_set_usage,
 * pm_set_long_options and pm_set_arguments_read only store what they are given.
 */
#include "usage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "failure.h"

namespace dravel {
namespace {

// True when anything followed the program's own name.
bool given = false;
// Whether the program reads the files its arguments name (pm_set_arguments_read).
bool arguments_read = false;
// argv is kept, not copied: the views given_arguments returns point into it.
int argument_count = 0;
char **argument_words = nullptr;
// What pm_set_usage gave; sampflip's own until then.
const char *arguments = "< input > output";
// Null until pm_set_usage gives one; null means the built-in help text.
const char *description = nullptr;
// Decides whether run_on names an output file and which advice same_file_advice gives.
program_output output = program_output::image;
// The program's own long options, against which an abbreviation of --help or
// --version must not be ambiguous; none until pm_set_long_options.
const char *const *long_options = nullptr;

// Standard output is checked here rather than at exit: the program ends
// before pnm_init has arranged that check, and "--help > /dev/full" is a
// failure like any other write error.
[[noreturn]] void print_and_exit(const std::string &text, const char *what) {
    // Cleared so that a failed write that leaves errno alone is reported as "write error", not
    // with an older errno.
    errno = 0;
    // The flush makes a full or closed output fail here, while it can still be reported.
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("cannot write the %s to the output: %s", what, errno != 0 ? std::strerror(errno) : "write error");
    std::exit(0);
}

std::string help() {
    // A given description replaces everything after the usage line.
    if (description != nullptr) return "Usage: " + synopsis() + "\n" + description;
    return "Usage: " + synopsis() +
           "\n"
           "Reverses the byte order of every sample of one PAM, PGM, PPM or PBM image:\n"
           "reads the image on standard input and writes it to standard output, with\n"
           "the same header values, in the same format.\n"
           "\n"
           "Formats: PAM (P7), PGM (P5, P2), PPM (P6, P3) and PBM (P4, P1), raw and\n"
           "plain. A raw image is not written to a terminal. The header is written\n"
           "anew, without comments; " DRAVEL_PROGRAM_NAME
           "-fix fixes files in place and keeps their\n"
           "headers as written.\n"
           "Arguments are ignored, except:\n"
           "  --help     print this help and exit\n"
           "  --version  print the version and exit\n"
           "\n"
           "Exit status: 0 when the whole image has been written; 1 otherwise, after\n"
           "one line on standard error.\n"
           "Manual: man " DRAVEL_PROGRAM_NAME "\n";
}

}  // namespace

void answer_help_and_version(int argc, char **argv) {
    given = argc > 1;
    argument_count = argc;
    argument_words = argv;
    // Stops at a null entry even when argc claims more.
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        // "--" ends the scan: after it, "--help" is only an argument.
        if (std::string_view(argv[i]) == "--") return;
        const long_option option = pm_long_option(argv[i], long_options);
        // Only option_match::one is acted on; any other result leaves the argument alone.
        if (option.match != option_match::one) continue;
        const std::string_view name(option.name);
        if (name == "help") print_and_exit(help(), "help");
        if (name == "version") print_and_exit(std::string(program_name()) + " " DRAVEL_PROGRAM_VERSION "\n", "version");
    }
}

// Arguments the program reads are not ignored, so there is nothing to warn about.
bool arguments_were_given() { return given && !arguments_read; }

std::vector<std::string_view> given_arguments() {
    std::vector<std::string_view> words;
    if (arguments_read) return words;
    bool options_end = false;
    // Only the first "--" is dropped; a second one is kept as a name.
    for (int i = 1; i < argument_count && argument_words[i] != nullptr; ++i) {
        const std::string_view word(argument_words[i]);
        if (word == "--" && !options_end)
            options_end = true;
        else
            words.push_back(word);
    }
    return words;
}

std::string shell_word(std::string_view word) {
    // Bytes below 0x20 and DEL.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    // Letters, digits, bytes from 0x80 up and punctuation that a shell reads literally.
    const auto bare = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || byte >= 0x80 ||
               std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
    };
    // An empty word is never bare, so it shows as ''.
    if (!word.empty() && std::ranges::all_of(word, bare)) return std::string(word);
    if (std::ranges::any_of(word, control)) return quoted(word);
    std::string text = "'";
    // Each single quote closes the quotes, adds an escaped quote and reopens them: it's becomes
    // 'it'\''s'.
    for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

std::string run_on(std::string_view input) {
    std::string line = std::string(program_name()) + " < " + shell_word(input);
    if (output != program_output::image) return line;
    // With no separator find_last_of gives npos, which wraps to 0 when 1 is added.
    const std::size_t name_start = input.find_last_of("/\\") + 1;  // 0 when there is no folder
    const std::size_t dot = input.rfind('.');
    // "dir/sky.pgm" gives " > out.pgm"; "dir.d/sky" (dot 3, name start 6) and ".hidden" (dot 0)
    // give " > output".
    const bool has_extension = dot != std::string_view::npos && dot > name_start;
    return line + " > " + shell_word(has_extension ? "out" + std::string(input.substr(dot)) : "output");
}

std::string synopsis() { return std::string(program_name()) + " " + arguments; }

const char *same_file_advice() {
    if (output == program_output::image) return "write the output to another file, then rename that over this one";
    return "write the output to another file or a pipe";
}

}  // namespace dravel

// Only pointers are stored, so the strings must stay valid for as long as messages may quote them.
void pm_set_usage(const char *name, const char *program_arguments, const char *program_description,
                  program_output output) {
    dravel::set_program_name(name);
    dravel::arguments = program_arguments;
    dravel::description = program_description;
    dravel::output = output;
}

void pm_set_arguments_read() { dravel::arguments_read = true; }

void pm_set_long_options(const char *const *names) { dravel::long_options = names; }
