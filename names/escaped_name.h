// A file's name as the reports and messages of sampflip-guess and
// sampflip-fix write it: on one line, in one field, in valid UTF-8.
#ifndef SAMPFLIP_NAMES_ESCAPED_NAME_H
#define SAMPFLIP_NAMES_ESCAPED_NAME_H

#include <string>
#include <string_view>

namespace sampflip::names {

// `name` with every control character written as an escape (\t, \n, \r, or
// \xHH), so that no name can break a line or a field, every byte that is
// not part of valid UTF-8 as \xHH, so that the text stays text to grep and
// to a terminal, and every backslash too, as \\, except on Windows, where a
// backslash only separates names.
std::string escaped(std::string_view name);

// `name` as a message on standard error shows it: escaped, and in single
// quotes when it is empty, has a space at either end or starts with a quote,
// which the ": " around it would hide or blur; a quote inside the quotes is
// written \'. A report on standard output needs none of this: tabs delimit
// its fields.
std::string shown_in_message(std::string_view name);

}  // namespace sampflip::names

#endif
