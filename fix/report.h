// What sampflip-fix says of each file: one line on standard output, and for
// a failure one more on standard error.
#ifndef SAMPFLIP_FIX_REPORT_H
#define SAMPFLIP_FIX_REPORT_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "escaped_name.h"

namespace sampflip::fix {

// How names are written, shared with sampflip-guess.
using names::escaped;
using names::shown_in_message;

// Standard output that cannot take a line of the report: the run stops
// there, before the next file, rather than fix files that no line reports.
class report_unwritable : public std::runtime_error {
public:
    explicit report_unwritable(const std::string &sentence) : std::runtime_error(sentence) {}
};

// The field of a line "failed" that says why: `sentence`, escaped as names
// are, so that it stays within its field.
std::string failure_field(std::string_view sentence);

// The report of one run, which main owns: its lines on `out`, its failures,
// warnings and advice on `err`.
class run_report {
public:
    explicit run_report(std::FILE *out = stdout, std::FILE *err = stderr) : out_(out), err_(err) {}

    // Prints "<word>\t<name>" and, when `detail` is given, "\t<detail>",
    // then a line feed, at once unless lines are held. Throws
    // report_unwritable, with the system's reason, when the line cannot be
    // written.
    void line(const char *word, std::string_view name, std::string_view detail = {});

    // While files wait in a batch for their copies to be put in place, their
    // lines and those of every file after them are held, so that the report
    // keeps the order in which the files were considered. hold_line starts
    // holding, and keeps a place for a line given later by fill_line;
    // print_held prints every line held, in order, and stops holding;
    // print_held_before prints those held before a place, and holds the rest.
    std::size_t hold_line();
    [[nodiscard]] std::size_t lines_held() const { return held_.size(); }
    // Whether a line has reached the output yet.
    [[nodiscard]] bool line_printed() const { return printed_; }
    void fill_line(std::size_t place, const char *word, std::string_view name, std::string_view detail = {});
    void print_held();
    void print_held_before(std::size_t place);

    // Prints "<program>: <name>: <sentence>" on `err`, the name as
    // shown_in_message gives it, and the line "failed\t<name>\t<sentence>",
    // the sentence as failure_field gives it, then a tab and `fields` when
    // given.
    void failure(std::string_view name, std::string_view sentence, std::string_view fields = {});
    // The line on `err` alone, for a line "failed" given by fill_line.
    void explain_failure(std::string_view name, std::string_view sentence);
    // Prints "<program>: <name>: warning: <sentence>" on `err`.
    void warning(std::string_view name, std::string_view sentence);

    // Once the run is over: when some file was reported unsure, one line
    // that says how to look at such a file and how to flip it anyway, since
    // the fix leaves it as it is.
    void advise_on_unsure_files();
    // Counts a file reported unsure that holds an image left unsure because
    // every sample's low byte, or every one's high byte, is 0.
    void count_one_byte_zero_file() { ++one_byte_zero_files_; }
    // Once the run is over: when some file was counted so, one line that
    // counts them and says why only a look at such an image tells which way
    // it reads right. Before advise_on_unsure_files, which says how to flip
    // one anyway.
    void advise_on_one_byte_zero_files();

    // Once the run is over, or stopped by a signal: one line on `err` that
    // counts the lines printed by their word, "sampflip-fix: 3 flipped, 10
    // kept, 1 failed", the words that occur in a fixed order; nothing when no
    // line was printed.
    void count();
    static constexpr std::size_t counted_words = 9;

private:
    void count_words(std::string_view lines);
    void print(const std::string &lines);
    void say(const std::string &sentence);

    std::FILE *out_;
    std::FILE *err_;
    bool holding_ = false;
    std::vector<std::string> held_;
    std::size_t first_held_ = 0;  // the place of held_[0]: places count every line ever held
    bool printed_ = false;
    std::uint64_t unsure_files_ = 0;
    std::uint64_t one_byte_zero_files_ = 0;
    std::array<std::uint64_t, counted_words> printed_words_{};
};

}  // namespace sampflip::fix

#endif
