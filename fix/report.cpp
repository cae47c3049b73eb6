/*
 * Writes a run's report: each file's line goes straight to the output stream, or waits in a queue
 * of held lines while a batch is pending and leaves that queue in order. A place in the queue
 * counts every line ever held, with held_[0] at first_held_, so a place stays valid while earlier
 * lines are printed. Every write to the output is flushed and checked, and report_unwritable is
 * thrown on failure. The first field of each printed line is counted against a fixed list of
 * words, which count() sums into one line. Failures, warnings and advice go to the error stream
 * unchecked.
 */
#include "report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dravel.h"

namespace sampflip::fix {
namespace {

// The report's words in the order the count gives them: a run's (a fix's,
// then an undo's), then a dry run's, then those of both.
constexpr std::array<std::string_view, run_report::counted_words> words = {
    "flipped", "kept", "restored", "flip", "keep", "restore", "unsure", "skipped", "failed"};

// The detail is added only when non-empty, and only the name is escaped here; a caller passes a
// detail that is already escaped.
std::string line_of(const char *word, std::string_view name, std::string_view detail) {
    std::string line = word;
    line += '\t';
    line += escaped(name);
    if (!detail.empty()) {
        line += '\t';
        line += detail;
    }
    line += '\n';
    return line;
}

}  // namespace

void run_report::print(const std::string &lines) {
    // Clearing errno first keeps a reason left by an earlier, unrelated call from being taken for
    // this write's.
    errno = 0;
    if (std::fputs(lines.c_str(), out_) == EOF || std::fflush(out_) != 0 || std::ferror(out_) != 0) {
        const int error = pm_write_error(out_);
        throw report_unwritable(std::string("cannot write the report to standard output: ") +
                                (error != 0 ? std::strerror(error) : "write error") + "; stopped before the next file");
    }
    // Set and counted only after the write and its flush succeed, so a line that failed to go out
    // is never counted.
    printed_ = true;
    count_words(lines);
}

void run_report::count_words(std::string_view lines) {
    while (!lines.empty()) {
        // A last line without a line feed gives npos here: substr takes the rest, and
        // remove_prefix empties the view, which ends the loop.
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        const std::string_view word = line.substr(0, line.find('\t'));
        const auto *found = std::find(words.begin(), words.end(), word);
        // The word is the text before the first tab: "flipped\ta.pgm\n" counts under index 0, and
        // a word not in the list is not counted.
        if (found != words.end()) ++printed_words_[static_cast<std::size_t>(found - words.begin())];
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
}

void run_report::count() {
    std::string counted;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (printed_words_[i] == 0) continue;
        // Only the first word present gets the program's name. For example, 3 flipped and 1 failed
        // give "<program>: 3 flipped, 1 failed".
        counted += counted.empty() ? std::string(pm_programname()) + ": " : std::string(", ");
        counted += std::to_string(printed_words_[i]) + " " + std::string(words[i]);
    }
    if (!counted.empty()) say(counted);
}

void run_report::say(const std::string &sentence) { (void)std::fputs((sentence + "\n").c_str(), err_); }

void run_report::line(const char *word, std::string_view name, std::string_view detail) {
    // Counted when the line is given, whether it is printed now or held.
    if (std::string_view(word) == "unsure") ++unsure_files_;
    if (holding_)
        held_.push_back(line_of(word, name, detail));
    else
        print(line_of(word, name, detail));
}

std::size_t run_report::hold_line() {
    holding_ = true;
    held_.emplace_back();
    // With first_held_ at 5 and two lines already held, the new place is 7.
    return first_held_ + held_.size() - 1;
}

void run_report::fill_line(std::size_t place, const char *word, std::string_view name, std::string_view detail) {
    // at() throws for a place already printed or never handed out.
    held_.at(place - first_held_) = line_of(word, name, detail);
}

void run_report::print_held_before(std::size_t place) {
    // A place at or below first_held_ prints nothing, and one past the end prints all. With
    // first_held_ 5, three lines held and place 7, two lines print and first_held_ becomes 7.
    const std::size_t count = std::min(held_.size(), place - std::min(place, first_held_));
    // All at once, as one write where they fit.
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += held_[i];
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    first_held_ += count;
    // Holding stays on while any later line still waits.
    holding_ = !held_.empty();
    if (!lines.empty()) print(lines);
}

void run_report::print_held() { print_held_before(first_held_ + held_.size()); }

void run_report::failure(std::string_view name, std::string_view sentence, std::string_view fields) {
    explain_failure(name, sentence);
    std::string detail = failure_field(sentence);
    if (!fields.empty()) {
        detail += '\t';
        detail += fields;
    }
    line("failed", name, detail);
}

std::string failure_field(std::string_view sentence) { return escaped(sentence); }

void run_report::explain_failure(std::string_view name, std::string_view sentence) {
    say(std::string(pm_programname()) + ": " + shown_in_message(name) + ": " + std::string(sentence));
}

void run_report::warning(std::string_view name, std::string_view sentence) {
    explain_failure(name, "warning: " + std::string(sentence));
}

void run_report::advise_on_unsure_files() {
    // No advice line is written when no file was unsure.
    if (unsure_files_ == 0) return;
    const bool one = unsure_files_ == 1;
    say(std::string(pm_programname()) + ": " + std::to_string(unsure_files_) +
        (one ? " file left as it is" : " files left as they are") +
        ", unsure: sampflip-guess < FILE gives the figures; where the image looks wrong, "
        "sampflip-fix --flip FILE flips it, keeping all else as a fix does");
}

void run_report::advise_on_one_byte_zero_files() {
    if (one_byte_zero_files_ == 0) return;
    const bool one = one_byte_zero_files_ == 1;
    say(std::string(pm_programname()) + ": " + std::to_string(one_byte_zero_files_) +
        (one ? " file left unsure holds" : " files left unsure hold") +
        " an image whose every sample has its low byte 0, or every one its high byte 0: it "
        "reads as 8-bit data either way, one reading widened by 256, and nothing in it tells "
        "which; look at it, and flip it as the next line says only where it looks wrong");
}

}  // namespace sampflip::fix
