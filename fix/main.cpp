// sampflip-fix: fixes images with the wrong byte order in place, each file
// judged image by image as sampflip-guess judges one, and replaced whole or
// not at all.
#include <cstdio>
#include <cstdlib>

#include "dravel.h"
#include "file_access.h"
#include "fix_failure.h"
#include "options.h"
#include "walk.h"

namespace {

const char *const description =
    "Fixes PAM, PGM, PPM and PBM images whose 16-bit samples were written with\n"
    "their bytes in the wrong order, in place. Each image of each file is judged\n"
    "as sampflip-guess judges it; the samples of those judged 'flip' have their\n"
    "bytes swapped, and every other byte of the file, headers included, stays as\n"
    "it is. A file is replaced whole, in one step, or not at all.\n"
    "\n"
    "  -r, --recursive  fix the images in the folders named, and in their folders:\n"
    "                   files ending in .pam .pgm .ppm .pbm .pnm, in any case;\n"
    "                   symbolic links there are not followed\n"
    "  -n, --dry-run    judge and report, change nothing\n"
    "      --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "One line per file on standard output: what was done (flipped, kept, unsure,\n"
    "skipped, failed; in a dry run flip, keep, unsure), a tab, the name with\n"
    "control characters escaped, and for some a tab and more: for a file of\n"
    "several images the verdict on each (\"images: flip keep\"), or past 16\n"
    "images the count of each (\"images: 200000, flip 3, keep 199997, unsure 0\").\n"
    "Exit status: 0 when every file was handled; 1 when one failed (each failure\n"
    "is also one line on standard error); 2 for a wrong command line.\n"
    "Manual: man sampflip-fix\n";

[[noreturn]] void throw_failure(const char *sentence) { throw sampflip::fix::fix_failure(sentence); }

}  // namespace

int main(int argc, char **argv) {
    pm_set_usage("sampflip-fix", "[OPTION]... PATH...", description);
    pnm_init(&argc, argv);
    const sampflip::fix::command_line line = sampflip::fix::parse_command_line(argc, argv);
    if (!line.error.empty()) {
        (void)std::fprintf(stderr, "%s: %s (usage: %s [OPTION]... PATH...; --help tells more)\n", pm_programname(),
                           line.error.c_str(), pm_programname());
        std::exit(2);
    }
    pm_set_error_handler(throw_failure);
    sampflip::fix::remove_copies_on_signals();
    bool all_fixed = true;
    for (const std::string &path : line.paths) all_fixed &= sampflip::fix::fix_path(path, line.how);
    std::exit(all_fixed ? 0 : 1);
}
