#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "failure.h"

namespace dravel {
namespace {

bool given = false;
// What pm_set_usage gave; sampflip's own until then.
const char *arguments = "< input > output";
const char *description = nullptr;
program_output output = program_output::image;

// Standard output is checked here rather than at exit: the program ends
// before pnm_init has arranged that check, and "--help > /dev/full" is a
// failure like any other write error.
[[noreturn]] void print_and_exit(const std::string &text, const char *what) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout))
        fail("cannot write the %s to the output: %s", what, errno != 0 ? std::strerror(errno) : "write error");
    std::exit(0);
}

std::string help() {
    if (description != nullptr) return "Usage: " + synopsis() + "\n" + description;
    return "Usage: " + synopsis() +
           "\n"
           "Reverses the byte order of every sample of one PAM, PGM, PPM or PBM image:\n"
           "reads the image on standard input and writes it to standard output, with\n"
           "the same header values, in the same format.\n"
           "\n"
           "Formats: PAM (P7), PGM (P5, P2), PPM (P6, P3) and PBM (P4, P1), raw and\n"
           "plain. A raw image is not written to a terminal.\n"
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
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const std::string_view word(argv[i]);
        if (word == "--") return;
        if (word == "--help") print_and_exit(help(), "help");
        if (word == "--version")
            print_and_exit(std::string(program_name()) + " " DRAVEL_PROGRAM_VERSION "\n", "version");
    }
}

bool arguments_were_given() { return given; }

std::string synopsis() { return std::string(program_name()) + " " + arguments; }

const char *same_file_advice() {
    if (output == program_output::image) return "write the output to another file, then rename that over this one";
    return "write the output to another file or a pipe";
}

}  // namespace dravel

void pm_set_usage(const char *name, const char *program_arguments, const char *program_description,
                  program_output output) {
    dravel::set_program_name(name);
    dravel::arguments = program_arguments;
    dravel::description = program_description;
    dravel::output = output;
}
