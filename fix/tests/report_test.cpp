// Names in the report: one line a file, however the name is spelt.
#include <gtest/gtest.h>

#include <string>

#include "report.h"
#include "walk.h"

namespace {

// Line feeds, carriage returns and tabs take a backslash and a letter.
TEST(escaped, keeps_a_name_on_its_line_and_in_its_field) {
    using sampflip::fix::escaped;
    EXPECT_EQ(escaped("plain name.pgm"), "plain name.pgm");
    EXPECT_EQ(escaped("line\nbreak\r.pgm"), "line\\nbreak\\r.pgm");
    EXPECT_EQ(escaped("tab\there.pgm"), "tab\\there.pgm");
    // The escape character itself is escaped, so that the form reads back.
    EXPECT_EQ(escaped("back\\slash\\n.pgm"), "back\\\\slash\\\\n.pgm");
    // Other control bytes, DEL included, become \x and two upper-case hex digits, while UTF-8
    // bytes pass through unchanged.
    EXPECT_EQ(escaped("bell\a\x1b\x1f\x7f"), "bell\\x07\\x1B\\x1F\\x7F");
    EXPECT_EQ(escaped("caf\xc3\xa9.pgm"), "caf\xc3\xa9.pgm");
}

// Empty names and names with a space at either end are quoted; inside the quotes, single quotes
// take a backslash and line feeds are escaped.
TEST(shown_in_message, quotes_a_name_whose_ends_would_not_show) {
    using sampflip::fix::shown_in_message;
    EXPECT_EQ(shown_in_message("photos/a b.pgm"), "photos/a b.pgm");
    EXPECT_EQ(shown_in_message(""), "''");
    EXPECT_EQ(shown_in_message(" a.pgm "), "' a.pgm '");
    EXPECT_EQ(shown_in_message("'quoted'.pgm"), "'\\'quoted\\'.pgm'");
    EXPECT_EQ(shown_in_message("line\n "), "'line\\n '");
}

// The match ignores case and needs the dot, so ".pgm" alone counts but "a_pgm" does not.
TEST(has_image_name, takes_the_five_endings_in_any_case) {
    using sampflip::fix::has_image_name;
    for (const char *name : {"a.pam", "a.pgm", "a.ppm", "a.pbm", "a.pnm", "A.PGM", "a.PAM", "b.PnM", ".pgm"})
        EXPECT_TRUE(has_image_name(name)) << name;
    for (const char *name : {"a.png", "a.pgm.sampflip-fix-Ab12Cd.tmp", "pgm", "a_pgm", "a.pgmx", "", "a.pg"})
        EXPECT_FALSE(has_image_name(name)) << name;
}

}  // namespace
