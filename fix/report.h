// What sampflip-fix says of each file: one line on standard output, and for
// a failure one more on standard error.
#ifndef SAMPFLIP_FIX_REPORT_H
#define SAMPFLIP_FIX_REPORT_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace sampflip::fix {

// `name` with every control character written as an escape (\t, \n, \r, or
// \xHH), so that no name can break a line or a field, and every backslash
// too, as \\, except on Windows, where a backslash only separates names.
std::string escaped(std::string_view name);

// Standard output that cannot take a line of the report: the run stops
// there, before the next file, rather than fix files that no line reports.
class report_unwritable : public std::runtime_error {
public:
    explicit report_unwritable(const std::string &sentence) : std::runtime_error(sentence) {}
};

// Prints "<word>\t<name>" and, when `detail` is given, "\t<detail>", then a
// line feed, on standard output, at once. Throws report_unwritable, with the
// system's reason, when the line cannot be written.
void report(const char *word, std::string_view name, std::string_view detail = {});

// Prints "<program>: <name>: <sentence>" on standard error, and the line
// "failed\t<name>" on standard output.
void report_failure(std::string_view name, std::string_view sentence);

// Prints "<program>: <name>: warning: <sentence>" on standard error.
void report_warning(std::string_view name, std::string_view sentence);

}  // namespace sampflip::fix

#endif
