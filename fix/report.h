// What sampflip-fix says of each file: one line on standard output, and for
// a failure one more on standard error.
#ifndef SAMPFLIP_FIX_REPORT_H
#define SAMPFLIP_FIX_REPORT_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace sampflip::fix {

// `name` with every backslash and control character written as an escape
// (\\, \t, \n, \r, or \xHH), so that no name can break a line or a field.
std::string escaped(std::string_view name);

// Standard output that cannot take a line of the report: the run stops
// there, before the next file, rather than fix files that no line reports.
class report_unwritable : public std::runtime_error {
public:
    explicit report_unwritable(const std::string &sentence) : std::runtime_error(sentence) {}
};

// Prints "<word>\t<name>" and, when `detail` is given, "\t<detail>", then a
// line feed, on standard output, at once unless lines are held. Throws
// report_unwritable, with the system's reason, when the line cannot be
// written.
void report(const char *word, std::string_view name, std::string_view detail = {});

// While files wait in a batch for their copies to be put in place, their
// lines and those of every file after them are held, so that the report
// keeps the order in which the files were considered. hold_line starts
// holding, and keeps a place for a line given later by fill_line; print_held
// prints every line held, in order, and stops holding.
std::size_t hold_line();
std::size_t lines_held();
// Whether a line has reached standard output yet.
bool line_printed();
void fill_line(std::size_t place, const char *word, std::string_view name, std::string_view detail = {});
void print_held();

// Prints "<program>: <name>: <sentence>" on standard error, and the line
// "failed\t<name>" on standard output.
void report_failure(std::string_view name, std::string_view sentence);
// The line on standard error alone, for a line "failed" given by fill_line.
void explain_failure(std::string_view name, std::string_view sentence);

// Prints "<program>: <name>: warning: <sentence>" on standard error.
void report_warning(std::string_view name, std::string_view sentence);

}  // namespace sampflip::fix

#endif
