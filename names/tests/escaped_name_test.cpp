// Names as the reports write them: one line a file, one field a name, and
// text that is valid UTF-8 whatever bytes the name holds.
#include <gtest/gtest.h>

#include <string>

#include "escaped_name.h"

namespace {

struct escape_case {
    const char *what;
    std::string name;
    std::string shown;
};

// Every sequence below that is not well formed is written byte for byte, and
// what follows it shows as written; the well-formed ones at the edges of
// their ranges stay raw.
const escape_case escape_cases[] = {
    {.what = "two-byte lowest", .name = "\xc2\x80", .shown = "\xc2\x80"},
    {.what = "three-byte lowest", .name = "\xe0\xa0\x80", .shown = "\xe0\xa0\x80"},
    {.what = "last before surrogates", .name = "\xed\x9f\xbf", .shown = "\xed\x9f\xbf"},
    {.what = "four-byte highest", .name = "\xf4\x8f\xbf\xbf.pgm", .shown = "\xf4\x8f\xbf\xbf.pgm"},
    {.what = "Latin-1 byte", .name = "caf\xe9.pgm", .shown = "caf\\xE9.pgm"},
    {.what = "stray continuation",
     .name = "a\x80\xbf"
             "b",
     .shown = "a\\x80\\xBFb"},
    {.what = "overlong two-byte", .name = "\xc0\xaf\xc1\xbf", .shown = "\\xC0\\xAF\\xC1\\xBF"},
    {.what = "overlong three-byte", .name = "\xe0\x9f\xbf", .shown = "\\xE0\\x9F\\xBF"},
    {.what = "overlong four-byte", .name = "\xf0\x8f\xbf\xbf", .shown = "\\xF0\\x8F\\xBF\\xBF"},
    {.what = "surrogate, as WTF-8 writes it", .name = "\xed\xa0\x80", .shown = "\\xED\\xA0\\x80"},
    {.what = "past U+10FFFF", .name = "\xf4\x90\x80\x80", .shown = "\\xF4\\x90\\x80\\x80"},
    {.what = "lead bytes no encoder writes", .name = "\xf5\xff", .shown = "\\xF5\\xFF"},
    {.what = "cut short by the end", .name = "x\xe2\x82", .shown = "x\\xE2\\x82"},
    {.what = "cut short by a valid one", .name = "\xe2\x82\xc3\xa9", .shown = "\\xE2\\x82\xc3\xa9"},
    {.what = "cut short by ASCII",
     .name = "\xc3"
             "a\tb",
     .shown = "\\xC3a\\tb"},
};

TEST(escaped, writes_each_byte_outside_valid_utf8_as_hex) {
    for (const escape_case &c : escape_cases) EXPECT_EQ(sampflip::names::escaped(c.name), c.shown) << c.what;
}

// A name that holds the text \xE9 is not one that holds the byte: the escape
// character is escaped too, so that the form reads back.
#ifndef _WIN32
TEST(escaped, tells_an_escape_from_the_text_of_one) {
    EXPECT_EQ(sampflip::names::escaped("\\xE9 \xe9"), "\\\\xE9 \\xE9");
}
#endif

}  // namespace
