// sampflip-guess: reads the first image of each file named, or of standard
// input, and says whether its samples read as if their bytes were in the
// wrong order.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dravel.h"
#include "escaped_name.h"
#include "image_evidence.h"
#include "named_file.h"

namespace {

const char *const description =
    "Tells whether the samples of a PAM, PGM, PPM or PBM image read as if their\n"
    "bytes were in the wrong order: reads the first image of each FILE, or of\n"
    "standard input when FILE is - or none is named, and prints one line on\n"
    "standard output, a verdict and its evidence in figures:\n"
    "  flip    the bytes read as swapped: run sampflip on the image\n"
    "  keep    they read right as stored, or samples take one byte\n"
    "  unsure  the image does not tell (noise, flat, too small)\n"
    "When files are named, each line starts with the name, control characters\n"
    "and bytes that are not UTF-8 escaped, and a tab. A file that does not read\n"
    "whole gets one line on standard error instead, and the rest are judged.\n"
    "\n"
    "      --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Exit status: 0 after a verdict on each file, or on standard input; 1\n"
    "otherwise, after one line on standard error for each file without one.\n"
    "Manual: man sampflip-guess\n";

const char *const synopsis = "[FILE]...";

// A failure of the library while it reads one of several files: that file
// gets no verdict, and the next one is read.
class unreadable : public std::runtime_error {
public:
    explicit unreadable(const std::string &sentence) : std::runtime_error(sentence) {}
};

[[noreturn]] void throw_unreadable(const char *sentence) { throw unreadable(sentence); }

// The verdict on the first image of `file`, with its figures. The whole image
// is read, so that a broken one fails.
std::string judged(std::FILE *file) {
    stream_desc in;
    pnm_readpaminit(file, &in, sizeof(stream_desc));
    const sampflip::guess::order_evidence evidence = sampflip::guess::read_evidence(in);
    return in.sample_bytes == 1 ? sampflip::guess::describe_one_byte(in)
                                : sampflip::guess::describe(evidence, in.maxval);
}

// The names to judge, or what is wrong with the command line. --help and
// --version never get here: pnm_init has answered them.
struct command_line {
    std::vector<std::string_view> names;
    std::string error;
};

command_line parsed(int argc, char **argv) {
    command_line line;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        if (!options_end && word == "--") {
            options_end = true;
        } else if (!options_end && word.size() > 1 && word.front() == '-') {
            // As file(1) does: an option it lacks is refused rather than
            // taken for a name, which would judge a file that no one meant.
            const std::string_view option = word.starts_with("--") ? word : word.substr(0, 2);
            const std::string shown = sampflip::names::escaped(word);
            line.error = "unknown option '";
            line.error += sampflip::names::escaped(option);
            line.error += "'; a file of the name " + shown;
            line.error += " is judged as ./" + shown;
            line.error += " or after --";
            return line;
        } else {
            line.names.push_back(word);
        }
    }
    return line;
}

[[noreturn]] void fail_to_write_the_report() {
    const int error = pm_write_error(stdout);
    (void)std::fprintf(stderr, "%s: cannot write output: %s\n", pm_programname(),
                       error != 0 ? std::strerror(error) : "write error");
    // What standard output still holds cannot be written either; the
    // library's check at exit would only say so again.
    std::_Exit(1);
}

// Judges each file named, "-" standard input, in order: one line each on
// standard output, or for a file without a verdict one on standard error.
// Whether every file got its verdict.
bool judge_each(const std::vector<std::string_view> &names) {
    pm_set_error_handler(throw_unreadable);
    bool all_judged = true;
    for (const std::string_view name : names) {
        const bool standard_input = name == "-";
        std::string line;
        errno = 0;
        std::FILE *const file = standard_input ? stdin : sampflip::guess::open_named(name);
        const int open_error = errno;
        try {
            if (file == nullptr) throw unreadable(std::string("cannot open: ") + std::strerror(open_error));
            line = sampflip::names::escaped(name) + "\t" + judged(file);
        } catch (const unreadable &failure) {
            (void)std::fprintf(stderr, "%s: %s: %s\n", pm_programname(),
                               sampflip::names::shown_in_message(name).c_str(), failure.what());
            all_judged = false;
        }
        // Read only: closing it cannot lose anything.
        if (file != nullptr && !standard_input) (void)std::fclose(file);
        if (line.empty()) continue;
        // A line at a time, so that the lines keep their order among the
        // messages on standard error wherever both go.
        errno = 0;
        line += '\n';
        if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0) fail_to_write_the_report();
    }
    return all_judged;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
    std::vector<std::string> arguments = sampflip::guess::utf8_command_line();
    std::vector<char *> utf8_argv;
    for (std::string &argument : arguments) utf8_argv.push_back(argument.data());
    utf8_argv.push_back(nullptr);
    if (!arguments.empty()) {
        argc = static_cast<int>(arguments.size());
        argv = utf8_argv.data();
    }
#endif
    pm_set_usage("sampflip-guess", synopsis, description);
    pm_set_arguments_read();
    pnm_init(&argc, argv);
    const command_line line = parsed(argc, argv);
    if (!line.error.empty()) {
        (void)std::fprintf(stderr, "%s: %s (usage: %s %s; --help tells more)\n", pm_programname(), line.error.c_str(),
                           pm_programname(), synopsis);
        std::exit(1);
    }
    if (!line.names.empty()) std::exit(judge_each(line.names) ? 0 : 1);
    // Standard input alone, as the line of a pipeline: the verdict without a
    // name, and a failure ends the program with the library's message.
    std::printf("%s\n", judged(stdin).c_str());
    std::exit(0);
}
