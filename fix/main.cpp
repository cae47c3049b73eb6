// sampflip-fix: fixes images with the wrong byte order in place, each file
// judged image by image as sampflip-guess judges one, and replaced whole or
// not at all.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch.h"
#include "dravel.h"
#include "file_access.h"
#include "fix_failure.h"
#include "options.h"
#include "report.h"
#include "system/platform.h"
#include "walk.h"

namespace {

// The --help text, given to the library through pm_set_usage with the program's name and the usage
// line.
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
    "  -k, --keepdate   each fixed file keeps its modification and access times\n"
    "      --flip       flip every image of 16-bit samples, whatever its verdict,\n"
    "                   keeping all else as a fix does (a second --flip undoes it)\n"
    "      --allow-chown  fix a file whose owner or group its new copy cannot\n"
    "                   take, giving it to you (without, such a file fails)\n"
    "  -b, --backup[=SUFFIX]  keep each file replaced, as it was, under its name\n"
    "                   followed by SUFFIX (~ unless given); a backup is never\n"
    "                   written over: a file whose backup name is taken fails\n"
    "  -S, --suffix=SUFFIX  -b with this SUFFIX\n"
    "      --undo       put back each file's backup (~, or -S's SUFFIX) in place of a\n"
    "                   fix, only where its bytes prove it the file before a fix;\n"
    "                   reported restored (in a dry run restore), or failed\n"
    "      --help       print this help and exit\n"
    "      --version    print the version and exit\n"
    "\n"
    "One line per file on standard output: what was done (flipped, kept, unsure,\n"
    "skipped, failed; in a dry run flip, keep, unsure), a tab, the name with\n"
    "control characters escaped, and for some a tab and more: for an image left\n"
    "unsure as every sample has one byte 0, why (\"every sample's low byte 0,\n"
    "which reads as 8-bit data either way\"); for a file of several images the\n"
    "verdict on each (\"images: flip keep\"), or past 16 images the count of each\n"
    "(\"images: 200000, flip 3, keep 199997, unsure 0\"); for a failed file, why.\n"
    "Standard error ends with a count of each word (\"3 flipped, 10 kept\").\n"
    "Names are written as they are on POSIX systems, in UTF-8 on Windows.\n"
    "Exit status: 0 when every file was handled; 1 when one failed (each failure\n"
    "is also one line on standard error), when a flipped file's rename could not\n"
    "be flushed to the disk (a warning says so), or when standard output cannot\n"
    "be written (the run stops there); 2 for a wrong command line.\n"
    "Manual: man sampflip-fix\n";

// Set as the library's error handler once the command line is parsed, so that a library error
// unwinds as a fix_failure a caller can catch; it always throws, hence noreturn.
[[noreturn]] void throw_failure(const char *sentence) { throw sampflip::fix::fix_failure(sentence); }

// counted(1, "path", "paths") gives "1 path", and counted(3, "path", "paths") gives "3 paths".
std::string counted(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The report names every file flipped; this says what it cannot: that the
// run did not finish, and what it left undone.
void say_what_stopped_the_run(std::size_t files_left, std::size_t paths_left, std::size_t paths) {
    // Each count that is not zero adds a clause: with 2 files and 1 of 3 paths left, the sentence
    // ends "; 2 files whose new copies were written were left as they were; 1 of 3 paths named was
    // not finished".
    std::string sentence = std::string(pm_programname()) + ": stopped by " + sampflip::fix::stop_signal_name();
    if (files_left != 0)
        sentence += "; " + std::to_string(files_left) +
                    (files_left == 1 ? " file whose new copy was written was left as it was"
                                     : " files whose new copies were written were left as they were");
    if (paths_left != 0)
        sentence += "; " + std::to_string(paths_left) + " of " + counted(paths, "path", "paths") + " named " +
                    (paths_left == 1 ? "was" : "were") + " not finished";
    (void)std::fputs((sentence + "\n").c_str(), stderr);
}

}  // namespace

int main(int argc, char **argv) {
    sampflip::fix::keep_standard_descriptors_taken();
    // The words live in strings until main ends, and argv points at them, ended by nullptr as an
    // argv is, so every later reader of argc and argv sees these words.
    std::vector<std::string> words = sampflip::fix::system::command_line_words(argc, argv);
    std::vector<char *> word_pointers;
    word_pointers.reserve(words.size() + 1);
    for (std::string &word : words) word_pointers.push_back(word.data());
    word_pointers.push_back(nullptr);
    argc = static_cast<int>(words.size());
    argv = word_pointers.data();
    pm_set_usage("sampflip-fix", "[OPTION]... PATH...", description);
    pm_set_long_options(sampflip::fix::long_options);
    // pnm_init takes the library's own options out of argc and argv, so the command line is parsed
    // after it, from what is left.
    pnm_init(&argc, argv);
    const sampflip::fix::command_line line = sampflip::fix::parse_command_line(argc, argv);
    if (!line.error.empty()) {
        (void)std::fprintf(stderr, "%s: %s (usage: %s [OPTION]... PATH...; --help tells more)\n", pm_programname(),
                           line.error.c_str(), pm_programname());
        // A wrong command line ends the run with status 2, before any path is looked at and before
        // library errors are made to throw.
        std::exit(2);
    }
    pm_set_error_handler(throw_failure);
    // stop_if_asked is checked before each path and once the batch is complete; a stop becomes
    // run_stopped, caught below.
    sampflip::fix::stop_on_signals();
    sampflip::fix::run the_run;
    bool all_fixed = true;
    bool report_lost = false;
    bool stopped = false;
    // Counts the paths finished, for the stop's sentence: with 3 paths named and a stop during the
    // second, paths_done is 1, and 2 are reported not finished.
    std::size_t paths_done = 0;
    try {
        try {
            for (const std::string &path : line.paths) {
                sampflip::fix::stop_if_asked();
                // &= keeps all_fixed false once any path has failed, while the paths after it are
                // still fixed.
                all_fixed &= sampflip::fix::fix_path(the_run, path, line.how);
                ++paths_done;
            }
            all_fixed &= the_run.batch.complete();
            sampflip::fix::stop_if_asked();
            // The waiting lines of files with several names are written before the advice and the
            // closing count, so the count includes them.
            the_run.linked.report_the_rest();
            the_run.report.advise_on_one_byte_zero_files();
            the_run.report.advise_on_unsure_files();
            the_run.report.count();
        } catch (const sampflip::fix::run_stopped &) {
            // The number of files whose new copies were written but which were left as they were,
            // for the stop's sentence.
            const std::size_t left = the_run.batch.complete_stopped_run();
            // The files of several names met so far failed, whatever is
            // left undone; the count is of the lines printed, before what
            // stopped the run.
            the_run.linked.report_the_rest();
            the_run.report.count();
            say_what_stopped_the_run(left, line.paths.size() - paths_done, line.paths.size());
            stopped = true;
        }
    } catch (const sampflip::fix::report_unwritable &failure) {
        (void)std::fprintf(stderr, "%s: %s\n", pm_programname(), failure.what());
        report_lost = true;
    }
    // What standard output still holds cannot be written either; the
    // library's check at exit would only say so again. Both ends are out of
    // the handlers, so that the exception is gone first.
    if (report_lost) std::_Exit(1);
    if (stopped) sampflip::fix::end_as_stopped();
    // 0 only when every fix_path and the batch's complete() returned true, else 1.
    std::exit(all_fixed ? 0 : 1);
}
