// Every Windows name comes back from its UTF-8 form to the same 16-bit units.
#include <gtest/gtest.h>

#include <string>

#include "utf16.h"

namespace {

using sampflip::fix::utf16_of;
using sampflip::fix::utf8_of;

TEST(utf16_names, come_back_unit_for_unit) {
    const std::u16string names[] = {
        u"plain.pgm",
        u"\u0101.pgm",                           // ā: two bytes
        u"\u732B.pgm",                           // three bytes
        u"\U0001F600.pgm",                       // a surrogate pair: four bytes
        std::u16string(1, u'\xD800') + u".pgm",  // a high surrogate alone
        u"x" + std::u16string(1, u'\xDC00'),     // a low surrogate alone, last
        std::u16string{u'\xDC00', u'\xD800'},    // a pair in the wrong order
    };
    for (const std::u16string &name : names) EXPECT_EQ(utf16_of(utf8_of(name)), name);
    EXPECT_EQ(utf8_of(u"\u0101.pgm"), "\xC4\x81.pgm");
    EXPECT_EQ(utf8_of(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

TEST(utf16_names, take_a_byte_that_starts_no_sequence_for_a_replacement) {
    EXPECT_EQ(utf16_of("a\x80z"), u"a\uFFFDz");
    EXPECT_EQ(utf16_of("cut \xC4"), u"cut \uFFFD");
    EXPECT_EQ(utf16_of("\xC0\xAF"), u"\uFFFD\uFFFD");  // an overlong '/', no separator
}

}  // namespace
