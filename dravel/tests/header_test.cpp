// Headers of every format: what a description holds after reading, where the
// stream is left, and how a description is written back.
#include <cstring>
#include <string>

#include "stream_fixture.h"

namespace {

// One header: the bytes read, the description expected after reading, and the header expected
// written back.
struct header_case {
    const char *name;
    // The 'R' shows that reading the header stops at its last byte and takes none of the raster.
    std::string header;  // followed in the stream by the raster byte 'R'
    stream_format format;
    // sample_bytes is 1 up to maxval 255 and 2 above it: 256 and 300 give 2.
    std::uint32_t cols, rows, planes, maxval, sample_bytes;
    const char *tuple_type;
    // Comments dropped, fields in a fixed order, an empty tuple type left out, and no maxval line
    // for PBM.
    std::string canonical;  // the header as written back
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const header_case &c, std::ostream *os) { *os << c.name; }

std::vector<header_case> header_cases() {
    using f = stream_format;
    // PGM, PPM and PBM carry implied tuple types and plane counts (1, 3 and 1); split TUPLTYPE
    // lines join with single spaces, an empty one adding nothing; zero heights and the largest
    // 32-bit width and height pass header reading.
    return {
        {"pam", "P7\nWIDTH 227\nHEIGHT 149\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n", f::pam, 227, 149, 3, 65535,
         2, "RGB", "P7\nWIDTH 227\nHEIGHT 149\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n"},
        {"pam_comments_blank_lines_any_order",
         "P7\n# a comment\n\n   \t\nMAXVAL 255\n  # indented comment\n\tDEPTH\t4 \nHEIGHT 2\nWIDTH 1\nENDHDR\n", f::pam,
         1, 2, 4, 255, 1, "", "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nENDHDR\n"},
        {"pam_split_tuple_type",
         "P7\nTUPLTYPE   RGB \nWIDTH 1\nHEIGHT 1\nTUPLTYPE\nDEPTH 4\nMAXVAL 256\nTUPLTYPE _ALPHA and more\nENDHDR\n",
         f::pam, 1, 1, 4, 256, 2, "RGB _ALPHA and more",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 256\nTUPLTYPE RGB _ALPHA and more\nENDHDR\n"},
        // The indent is not counted against the length of a line.
        {"pam_deep_indent",
         "P7\nWIDTH 1\n" + std::string(1030, ' ') + "HEIGHT 2\nDEPTH 1\nMAXVAL 255\n" + std::string(1030, '\t') +
             "TUPLTYPE GRAYSCALE\n" + std::string(1030, ' ') + "ENDHDR\n",
         f::pam, 1, 2, 1, 255, 1, "GRAYSCALE",
         "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n"},
        {"pam_height_zero", "P7\nWIDTH 3\nHEIGHT 0\nDEPTH 1\nMAXVAL 1\nENDHDR\n", f::pam, 3, 0, 1, 1, 1, "",
         "P7\nWIDTH 3\nHEIGHT 0\nDEPTH 1\nMAXVAL 1\nENDHDR\n"},
        {"pgm_raw", "P5\n640 480\n255\n", f::pgm_raw, 640, 480, 1, 255, 1, "GRAYSCALE", "P5\n640 480\n255\n"},
        {"pgm_comments_everywhere", "P5#c\n# c\n 2\t# width\n3\r\n#\n256 ", f::pgm_raw, 2, 3, 1, 256, 2, "GRAYSCALE",
         "P5\n2 3\n256\n"},
        {"pgm_comments_ended_by_cr", "P5# a\r2# b\r3\r# c\r256 ", f::pgm_raw, 2, 3, 1, 256, 2, "GRAYSCALE",
         "P5\n2 3\n256\n"},
        // The line end of a comment belongs to the comment: one more white-space
        // character ends the header.
        {"pgm_comment_and_one_white_space_end_the_header", "P5 1 1 255#then the raster\n\n", f::pgm_raw, 1, 1, 1, 255,
         1, "GRAYSCALE", "P5\n1 1\n255\n"},
        {"pgm_cr_ended_comment_then_lf", "P5 1 1 255# c\r\n", f::pgm_raw, 1, 1, 1, 255, 1, "GRAYSCALE",
         "P5\n1 1\n255\n"},
        {"pbm_comments_then_one_white_space", "P4 8 1# a\r# b\n\t", f::pbm_raw, 8, 1, 1, 1, 1, "BLACKANDWHITE",
         "P4\n8 1\n"},
        {"pgm_leading_zeros_of_any_length",
         "P5 " + std::string(45, '0') + "2 " + std::string(45, '0') + "3 " + std::string(1000, '0') + "65535\n",
         f::pgm_raw, 2, 3, 1, 65535, 2, "GRAYSCALE", "P5\n2 3\n65535\n"},
        {"ppm_raw", "P6 1 2 65535\n", f::ppm_raw, 1, 2, 3, 65535, 2, "RGB", "P6\n1 2\n65535\n"},
        {"pbm_raw", "P4\n9 0\n", f::pbm_raw, 9, 0, 1, 1, 1, "BLACKANDWHITE", "P4\n9 0\n"},
        {"pgm_plain", "P2\n1 1\n1\n", f::pgm_plain, 1, 1, 1, 1, 1, "GRAYSCALE", "P2\n1 1\n1\n"},
        {"ppm_plain", "P3\v1\f1\t300\n", f::ppm_plain, 1, 1, 3, 300, 2, "RGB", "P3\n1 1\n300\n"},
        {"pbm_plain", "P1 4294967295 4294967295\n", f::pbm_plain, 4294967295, 4294967295, 1, 1, 1, "BLACKANDWHITE",
         "P1\n4294967295 4294967295\n"},
    };
}

// Each case runs through the fixture's input and output streams.
class valid_header : public library_test, public testing::WithParamInterface<header_case> {};

TEST_P(valid_header, is_read_into_the_description_and_written_back) {
    const auto &c = GetParam();
    // The raster byte follows the header so its position can be checked.
    std::FILE *file = input(c.header + "R");
    stream_desc desc;
    pnm_readpaminit(file, &desc, sizeof desc);
    EXPECT_EQ(desc.stream, file);
    EXPECT_EQ(desc.format, c.format);
    EXPECT_EQ(desc.cols, c.cols);
    EXPECT_EQ(desc.rows, c.rows);
    EXPECT_EQ(desc.planes, c.planes);
    EXPECT_EQ(desc.maxval, c.maxval);
    EXPECT_EQ(desc.sample_bytes, c.sample_bytes);
    EXPECT_STREQ(desc.tuple_type, c.tuple_type);
    // Any byte read ahead while looking for the end of the header would show here as another
    // character.
    EXPECT_EQ(std::fgetc(file), 'R') << "the stream must be left at the first raster byte";

    // A copy of the description just read, written back, so each case is a full round trip.
    stream_desc out = desc;
    out.stream = output();
    pnm_writepaminit(&out);
    EXPECT_EQ(written(), c.canonical);
}

// Each instantiation takes its case's name, which is why the names hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(formats, valid_header, testing::ValuesIn(header_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

using description = library_test;

TEST_F(description, of_another_size_is_refused) {
    stream_desc desc;
    // A size 8 bytes short stands for a caller built against another dravel.h; both sizes appear
    // in the message.
    EXPECT_EQ(failure_of([&] { pnm_readpaminit(input("P5 1 1 255\n"), &desc, sizeof desc - 8); }),
              "the caller's image description is " + std::to_string(sizeof desc - 8) + " bytes but the library's is " +
                  std::to_string(sizeof desc) + ": they were built from different versions of dravel.h");
}

// Each spoiled copy of a valid description must fail, and no refused call may write anything.
TEST_F(description, that_no_reader_would_accept_is_not_written) {
    stream_desc good;
    // A PAM of 2 x 1 tuples of depth 3 with maxval 255, so sample_bytes is 1.
    pnm_readpaminit(input("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n"), &good, sizeof good);
    good.stream = output();
    struct bad_case {
        void (*spoil)(stream_desc &);
        const char *message;
    };
    // Each case spoils one field, or a pair that leaves one fault, and expects the message naming
    // that fault; '8' is character code 56, the number the message shows.
    const bad_case cases[] = {
        {[](stream_desc &d) { d.format = static_cast<stream_format>('8'); },
         "cannot write an image of unknown format 56"},
        {[](stream_desc &d) { d.cols = 0; }, "cannot write a PAM image with a width of 0"},
        {[](stream_desc &d) { d.maxval = 70000; }, "cannot write a PAM image with maxval 70000 (1 to 65535)"},
        {[](stream_desc &d) { d.sample_bytes = 2; }, "cannot write samples of 2 bytes with maxval 255"},
        {[](stream_desc &d) { d.maxval = 256; }, "cannot write samples of 1 byte with maxval 256"},
        {[](stream_desc &d) { d.format = stream_format::pgm_raw; },
         "cannot write a PGM image with 3 samples per tuple"},
        {[](stream_desc &d) {
             // planes is set to 1 too, so that PBM's only fault is the maxval of 255.
             d.format = stream_format::pbm_raw;
             d.planes = 1;
         },
         "cannot write a PBM image with maxval 255 (only 1)"},
        {[](stream_desc &d) { d.planes = 0; }, "cannot write a PAM image with 0 samples per tuple"},
        {[](stream_desc &d) {
             // Depth 1 in a PPM, which needs 3 samples a tuple.
             d.format = stream_format::ppm_raw;
             d.planes = 1;
         },
         "cannot write a PPM image with 1 sample per tuple"},
        {[](stream_desc &d) { std::strcpy(d.tuple_type, "RGB\nMAXVAL 1"); },
         "cannot write a tuple type that holds a newline"},
        {[](stream_desc &d) { std::memset(d.tuple_type, 'A', sizeof d.tuple_type); },
         "cannot write a tuple type that is not NUL-terminated"},
    };
    // Every case starts from a fresh copy of good, so faults never add up.
    for (const auto &c : cases) {
        stream_desc bad = good;
        c.spoil(bad);
        EXPECT_EQ(failure_of([&] { pnm_writepaminit(&bad); }), c.message);
    }
    // Not even part of a header was written by any refused call.
    EXPECT_EQ(written(), "");
}

}  // namespace
