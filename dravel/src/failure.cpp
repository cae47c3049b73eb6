#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "byte_sink.h"
#include "byte_source.h"
#include "dravel.h"
#include "output_check.h"

namespace dravel {
namespace {

pm_error_handler current_handler = nullptr;
// The file argv[0] names, once pnm_init has seen one that names a file.
// Empty until then, for the name the program was built as: a string that
// starts empty allocates nothing, so cannot throw, before main.
std::string name_of_program;

}  // namespace

void set_program_name(const char *argv0) {
    if (argv0 == nullptr || *argv0 == '\0') return;
    std::string_view name(argv0);
#ifdef _WIN32
    const auto slash = name.find_last_of("/\\");
#else
    const auto slash = name.find_last_of('/');
#endif
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
#ifdef _WIN32
    if (name.size() > 4) {
        std::string ending(name.substr(name.size() - 4));
        for (char &c : ending) c = static_cast<char>(c | 0x20);
        if (ending == ".exe") name.remove_suffix(4);
    }
#endif
    if (!name.empty()) name_of_program = name;
}

const char *program_name() { return name_of_program.empty() ? DRAVEL_PROGRAM_NAME : name_of_program.c_str(); }

// When standard error cannot take the message, the exit status still tells.
void print_failure(const char *sentence) {
    (void)std::fprintf(stderr, "%s: %s\n", program_name(), sentence);
    (void)std::fflush(stderr);
}

void fail(const char *format, ...) {
    char sentence[512];
    va_list args;
    va_start(args, format);
    // A longer sentence is cut short: the start says what went wrong.
    (void)std::vsnprintf(sentence, sizeof sentence, format, args);
    va_end(args);
    // The rows made before the failure still go out, and no stream is
    // followed any longer: a handler that throws may close them.
    byte_sink::release_all();
    byte_source::release_all();
    if (current_handler != nullptr) current_handler(sentence);
    print_failure(sentence);
    skip_output_check();
    std::exit(1);
}

std::string quoted(std::string_view untrusted) {
    constexpr std::size_t shown = 32;
    std::string text;
    for (std::size_t i = 0; i < untrusted.size() && i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(untrusted[i]);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\' && byte != '\'') {
            text += static_cast<char>(byte);
        } else {
            char escaped[5];
            (void)std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);  // always fits
            text += escaped;
        }
    }
    if (untrusted.size() > shown) text += "...";
    return "'" + text + "'";
}

std::string counted(std::uint64_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

const char *format_name(stream_format format) {
    switch (format) {
        case stream_format::pbm_plain: return "plain PBM";
        case stream_format::pgm_plain: return "plain PGM";
        case stream_format::ppm_plain: return "plain PPM";
        case stream_format::pbm_raw: return "PBM";
        case stream_format::pgm_raw: return "PGM";
        case stream_format::ppm_raw: return "PPM";
        case stream_format::pam: return "PAM";
    }
    return "unknown";
}

}  // namespace dravel

const char *pm_programname() { return dravel::program_name(); }

pm_error_handler pm_set_error_handler(pm_error_handler handler) {
    const pm_error_handler previous = dravel::current_handler;
    dravel::current_handler = handler;
    return previous;
}
