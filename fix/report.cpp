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
#include "system/platform.h"

namespace sampflip::fix {
namespace {

bool holding = false;
std::vector<std::string> held;
std::size_t first_held = 0;  // the place of held[0]: places count every line ever held
bool printed = false;

// The report's words in the order the count gives them: a run's, then a
// dry run's, then those of both.
constexpr std::array<std::string_view, 7> words = {"flipped", "kept", "flip", "keep", "unsure", "skipped", "failed"};
std::array<std::uint64_t, words.size()> printed_words{};

// Counts the word of each line in `lines`, which end in line feeds.
void count_words(std::string_view lines) {
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        const std::string_view line = lines.substr(0, end);
        const std::string_view word = line.substr(0, line.find('\t'));
        const auto *found = std::find(words.begin(), words.end(), word);
        if (found != words.end()) ++printed_words[static_cast<std::size_t>(found - words.begin())];
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    }
}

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

void print(const std::string &line) {
    errno = 0;
    if (std::fputs(line.c_str(), stdout) == EOF || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = pm_write_error(stdout);
        throw report_unwritable(std::string("cannot write the report to standard output: ") +
                                (error != 0 ? std::strerror(error) : "write error") + "; stopped before the next file");
    }
    printed = true;
    count_words(line);
}

std::uint64_t unsure_files = 0;
std::uint64_t one_byte_zero_files = 0;

}  // namespace

std::string escaped(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    const bool backslash_escaped = system::names_hold_backslashes();
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\\': text += backslash_escaped ? "\\\\" : "\\"; break;
            case '\t': text += "\\t"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escape[5];
                    (void)std::snprintf(escape, sizeof escape, "\\x%02X", byte);  // always fits
                    text += escape;
                } else {
                    text += c;
                }
        }
    }
    return text;
}

std::string shown_in_message(std::string_view name) {
    std::string text = escaped(name);
    if (!text.empty() && text.front() != ' ' && text.back() != ' ' && text.front() != '\'') return text;
    std::string within = "'";
    for (const char c : text) within += c == '\'' ? std::string("\\'") : std::string(1, c);
    return within + "'";
}

void report(const char *word, std::string_view name, std::string_view detail) {
    if (std::string_view(word) == "unsure") ++unsure_files;
    if (holding)
        held.push_back(line_of(word, name, detail));
    else
        print(line_of(word, name, detail));
}

std::size_t hold_line() {
    holding = true;
    held.emplace_back();
    return first_held + held.size() - 1;
}

std::size_t lines_held() { return held.size(); }

bool line_printed() { return printed; }

void fill_line(std::size_t place, const char *word, std::string_view name, std::string_view detail) {
    held.at(place - first_held) = line_of(word, name, detail);
}

void print_held_before(std::size_t place) {
    const std::size_t count = std::min(held.size(), place - std::min(place, first_held));
    // All at once, as one write where they fit.
    std::string lines;
    for (std::size_t i = 0; i < count; ++i) lines += held[i];
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(count));
    first_held += count;
    holding = !held.empty();
    if (!lines.empty()) print(lines);
}

void print_held() { print_held_before(first_held + held.size()); }

void report_failure(std::string_view name, std::string_view sentence, std::string_view fields) {
    explain_failure(name, sentence);
    std::string detail = failure_field(sentence);
    if (!fields.empty()) {
        detail += '\t';
        detail += fields;
    }
    report("failed", name, detail);
}

std::string failure_field(std::string_view sentence) { return escaped(sentence); }

void count_the_report() {
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (printed_words[i] == 0) continue;
        line += line.empty() ? std::string(pm_programname()) + ": " : std::string(", ");
        line += std::to_string(printed_words[i]) + " " + std::string(words[i]);
    }
    if (!line.empty()) (void)std::fputs((line + "\n").c_str(), stderr);
}

void explain_failure(std::string_view name, std::string_view sentence) {
    const std::string line =
        std::string(pm_programname()) + ": " + shown_in_message(name) + ": " + std::string(sentence) + "\n";
    (void)std::fputs(line.c_str(), stderr);
}

void report_warning(std::string_view name, std::string_view sentence) {
    explain_failure(name, "warning: " + std::string(sentence));
}

void advise_on_unsure_files() {
    if (unsure_files == 0) return;
    const bool one = unsure_files == 1;
    const std::string line = std::string(pm_programname()) + ": " + std::to_string(unsure_files) +
                             (one ? " file left as it is" : " files left as they are") +
                             ", unsure: sampflip-guess < FILE gives the figures; where the image looks wrong, "
                             "sampflip-fix --flip FILE flips it, keeping all else as a fix does\n";
    (void)std::fputs(line.c_str(), stderr);
}

void count_one_byte_zero_file() { ++one_byte_zero_files; }

void advise_on_one_byte_zero_files() {
    if (one_byte_zero_files == 0) return;
    const bool one = one_byte_zero_files == 1;
    const std::string line = std::string(pm_programname()) + ": " + std::to_string(one_byte_zero_files) +
                             (one ? " file left unsure holds" : " files left unsure hold") +
                             " an image whose every sample has its low byte 0, or every one its high byte 0: it "
                             "reads as 8-bit data either way, one reading widened by 256, and nothing in it tells "
                             "which; look at it, and flip it as the next line says only where it looks wrong\n";
    (void)std::fputs(line.c_str(), stderr);
}

}  // namespace sampflip::fix
