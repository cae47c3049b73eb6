// Rows of every format and sample width: written and read back, their
// layout, and the rows that cannot be written.
#include <unistd.h>

#include <string>

#include "stream_fixture.h"

namespace {

struct row_case {
    const char *name;
    std::string header;
    sample largest;  // the largest sample the stream can hold
};

void PrintTo(const row_case &c, std::ostream *os) { *os << c.name; }

class round_trip : public library_test, public testing::WithParamInterface<row_case> {};

// Fills every sample with a value that differs by column, plane and row and
// reaches `largest`, above the maxval where the stream can hold it.
void fill(const stream_desc &desc, tuple *row, std::uint32_t index, sample largest) {
    for (std::uint32_t col = 0; col < desc.cols; ++col)
        for (std::uint32_t plane = 0; plane < desc.planes; ++plane)
            row[col][plane] = (col * 7919u + plane * 104729u + index * 31u + (col == 0 ? largest : 0)) % (largest + 1);
}

TEST_P(round_trip, gives_back_every_sample) {
    const auto &c = GetParam();
    stream_desc in;
    pnm_readpaminit(input(c.header), &in, sizeof in);
    stream_desc out = in;
    out.stream = output();
    pnm_writepaminit(&out);
    tuple *row = pnm_allocpamrow(&out);
    for (std::uint32_t index = 0; index < out.rows; ++index) {
        fill(out, row, index, c.largest);
        pnm_writepamrow(&out, row);
    }

    stream_desc back;
    pnm_readpaminit(input(written()), &back, sizeof back);
    tuple *expected = pnm_allocpamrow(&back);
    for (std::uint32_t index = 0; index < back.rows; ++index) {
        pnm_readpamrow(&back, row);
        fill(back, expected, index, c.largest);
        for (std::uint32_t col = 0; col < back.cols; ++col)
            for (std::uint32_t plane = 0; plane < back.planes; ++plane)
                ASSERT_EQ(row[col][plane], expected[col][plane])
                    << "row " << index << " col " << col << " plane " << plane;
    }
    int rest;
    while ((rest = std::fgetc(back.stream)) == '\n') {
    }
    EXPECT_EQ(rest, EOF) << "every row must be read whole";
    pm_freerow(expected);
    pm_freerow(row);
}

INSTANTIATE_TEST_SUITE_P(
    formats, round_trip,
    testing::Values(row_case{"pam_1_byte", "P7\nWIDTH 37\nHEIGHT 3\nDEPTH 4\nMAXVAL 7\nENDHDR\n", 255},
                    row_case{"pam_2_bytes", "P7\nWIDTH 37\nHEIGHT 3\nDEPTH 2\nMAXVAL 256\nENDHDR\n", 65535},
                    row_case{"pgm_1_byte", "P5 33 2 255\n", 255}, row_case{"pgm_2_bytes", "P5 33 2 1000\n", 65535},
                    row_case{"ppm_1_byte", "P6 5 2 100\n", 255}, row_case{"ppm_2_bytes", "P6 5 2 65535\n", 65535},
                    row_case{"pbm_width_not_a_multiple_of_8", "P4 13 3\n", 1}, row_case{"pbm_width_8", "P4 8 2\n", 1},
                    row_case{"plain_pgm_1_byte", "P2 40 2 3\n", 255},
                    row_case{"plain_pgm_2_bytes", "P2 40 2 65535\n", 65535},
                    row_case{"plain_ppm_2_bytes", "P3 9 2 300\n", 65535}, row_case{"plain_pbm", "P1 75 2\n", 1}),
    [](const auto &test) { return std::string(test.param.name); });

using rows = library_test;

TEST_F(rows, hold_their_tuples_in_one_block) {
    stream_desc desc;
    pnm_readpaminit(input("P6 4 1 255\n"), &desc, sizeof desc);
    tuple *row = pnm_allocpamrow(&desc);
    for (std::uint32_t col = 0; col < desc.cols; ++col) EXPECT_EQ(row[col], row[0] + col * 3);
    pm_freerow(row);
    pm_freerow(nullptr);
}

TEST_F(rows, raw_samples_are_written_most_significant_byte_first) {
    stream_desc desc;
    pnm_readpaminit(input("P5 3 1 65535\n"), &desc, sizeof desc);
    desc.stream = output();
    pnm_writepaminit(&desc);
    tuple *row = pnm_allocpamrow(&desc);
    row[0][0] = 0x0102;
    row[1][0] = 0xFF00;
    row[2][0] = 0x00FF;
    pnm_writepamrow(&desc, row);
    pm_freerow(row);
    EXPECT_EQ(written(), std::string("P5\n3 1\n65535\n\x01\x02\xFF\x00\x00\xFF", 19));
}

TEST_F(rows, that_the_stream_cannot_hold_are_refused) {
    struct refused_case {
        const char *header;
        sample value;
        const char *message;
    };
    const refused_case cases[] = {
        {"P5 2 1 255\n", 256, "cannot write sample 2 of row 1, 256: it does not fit in 1 byte"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nENDHDR\n", 65536,
         "cannot write sample 2 of row 1, 65536: it does not fit in 2 bytes"},
        {"P4 2 1\n", 2, "cannot write sample 2 of row 1, 2: a PBM pixel is 0 or 1"},
        {"P1 2 1\n", 7, "cannot write sample 2 of row 1, 7: a PBM pixel is 0 or 1"},
        {"P2 2 1 10\n", 300, "cannot write sample 2 of row 1, 300: it does not fit in 1 byte"},
    };
    for (const auto &c : cases) {
        stream_desc desc;
        pnm_readpaminit(input(c.header), &desc, sizeof desc);
        desc.stream = output();
        pnm_writepaminit(&desc);
        tuple *row = pnm_allocpamrow(&desc);
        row[0][0] = 0;
        row[0][desc.planes - 1] = 1;
        row[desc.cols - 1][desc.planes - 1] = c.value;
        EXPECT_EQ(failure_of([&] { pnm_writepamrow(&desc, row); }), c.message) << c.header;
        pm_freerow(row);
    }
}

TEST_F(rows, past_the_last_are_refused) {
    stream_desc desc;
    pnm_readpaminit(input(std::string("P5 1 1 255\n\x07P5 1 1 255\n\x08", 24)), &desc, sizeof desc);
    tuple *row = pnm_allocpamrow(&desc);
    pnm_readpamrow(&desc, row);
    EXPECT_EQ(row[0][0], 7u);
    EXPECT_EQ(failure_of([&] { pnm_readpamrow(&desc, row); }), "cannot read row 2: the image has 1 row");

    stream_desc out = desc;
    out.stream = output();
    pnm_writepaminit(&out);
    pnm_writepamrow(&out, row);
    EXPECT_EQ(failure_of([&] { pnm_writepamrow(&out, row); }), "cannot write row 2: the image has 1 row");
    pm_freerow(row);
}

// A caller whose handler throws may abandon an image and close its stream;
// the library must never touch that stream again, even while reading the
// next image makes it hand its waiting output to the system.
TEST_F(rows, streams_abandoned_after_a_failure_are_not_touched_again) {
    stream_desc desc;
    pnm_readpaminit(input("P5 1 2 255\n"), &desc, sizeof desc);
    std::FILE *abandoned = std::tmpfile();
    desc.stream = abandoned;
    pnm_writepaminit(&desc);
    tuple *row = pnm_allocpamrow(&desc);
    row[0][0] = 7;
    pnm_writepamrow(&desc, row);
    row[0][0] = 300;
    EXPECT_NE(failure_of([&] { pnm_writepamrow(&desc, row); }), "(no failure)");
    pm_freerow(row);
    std::fclose(abandoned);

    stream_desc next;
    pnm_readpaminit(input("P5 1 1 255\n\x09"), &next, sizeof next);
    EXPECT_EQ(next.cols, 1u);
}

// A stream that the C library places where a closed one stood, on another
// descriptor, is a new stream: its image must not go to the old descriptor.
TEST_F(rows, go_to_a_new_stream_at_a_closed_streams_address) {
    std::FILE *first = std::tmpfile();
    std::FILE *kept = std::tmpfile();
    const auto write_image = [&](std::FILE *out) {
        stream_desc desc;
        pnm_readpaminit(input("P5 1 1 255\n\x2a"), &desc, sizeof desc);
        tuple *row = pnm_allocpamrow(&desc);
        pnm_readpamrow(&desc, row);
        desc.stream = out;
        pnm_writepaminit(&desc);
        pnm_writepamrow(&desc, row);
        pm_freerow(row);
    };
    write_image(first);
    const std::FILE *const first_address = first;
    const int other_descriptor = dup(fileno(kept));  // before the first's is free to be reused
    std::fclose(first);
    std::FILE *second = fdopen(other_descriptor, "w+b");
    if (second != first_address) {
        std::fclose(second);
        std::fclose(kept);
        GTEST_SKIP() << "the C library placed the new stream elsewhere";
    }
    write_image(second);
    std::rewind(second);
    char bytes[16] = {};
    EXPECT_EQ(std::string(bytes, std::fread(bytes, 1, sizeof bytes, second)), "P5\n1 1\n255\n\x2a");
    std::fclose(second);
    std::fclose(kept);
}

// A byte pushed back with ungetc leaves the stream to stdio, which must not
// lose the size check: a raw raster short of the header's claim is refused
// with the header, before any row is laid out or written.
TEST_F(rows, of_a_regular_file_read_through_stdio_are_bounded_by_its_size) {
    std::FILE *written = std::tmpfile();
    std::fputs("P5 2 2 255\nabc", written);
    std::fflush(written);
    const int descriptor = dup(fileno(written));
    ASSERT_EQ(lseek(descriptor, 0, SEEK_SET), 0);
    char first = 0;
    ASSERT_EQ(read(descriptor, &first, 1), 1);
    // A stream made after that read, whose position stdio learns from the
    // descriptor.
    std::FILE *file = fdopen(descriptor, "rb");
    std::ungetc(first, file);

    stream_desc desc;
    EXPECT_EQ(failure_of([&] { pnm_readpaminit(file, &desc, sizeof desc); }),
              "input ends in row 2 of 2 after 1 of its 2 bytes (byte offset 14): the file holds 3 bytes of raster, "
              "the header declares 4");
    std::fclose(file);
    std::fclose(written);
}

// Read-ahead never costs a seekable input what follows the image: the next
// image, or whatever else the caller reads next, is still there.
TEST_F(rows, leave_a_seekable_input_right_after_the_image) {
    std::FILE *file = std::tmpfile();
    const std::string first = "P5 2 2 65535\n" + std::string(8, '\x11');
    const std::string second = "P2 1 1 9\n4\n";
    std::fputs((first + second).c_str(), file);
    std::rewind(file);
    EXPECT_EQ(std::fgetc(file), 'P') << "a byte read through stdio first";
    std::ungetc('P', file);

    stream_desc desc;
    pnm_readpaminit(file, &desc, sizeof desc);
    tuple *row = pnm_allocpamrow(&desc);
    for (std::uint32_t index = 0; index < desc.rows; ++index) pnm_readpamrow(&desc, row);
    pm_freerow(row);
    EXPECT_EQ(std::ftell(file), static_cast<long>(first.size()));

    pnm_readpaminit(file, &desc, sizeof desc);
    row = pnm_allocpamrow(&desc);
    pnm_readpamrow(&desc, row);
    EXPECT_EQ(row[0][0], 4u);
    pm_freerow(row);
    std::fclose(file);
}

// A plain image is complete at its last sample: from a pipe that stays open,
// the white space and comments after it are not waited for. They belong to
// the image all the same, so the next image read from the pipe skips what
// comes later.
struct pipe_end_case {
    const char *name;
    std::string first;  // the image, and what arrives with its last sample
    std::string rest;   // what arrives once the image has been read
    sample samples[2];  // the image's two samples
};

void PrintTo(const pipe_end_case &c, std::ostream *os) { *os << c.name; }

class plain_image_from_a_pipe : public library_test, public testing::WithParamInterface<pipe_end_case> {};

TEST_P(plain_image_from_a_pipe, ends_without_waiting_for_what_follows_its_last_sample) {
    const auto &c = GetParam();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE *file = fdopen(ends[0], "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(write(ends[1], c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));

    alarm(10);  // a read that waits would never return: the pipe stays open
    stream_desc desc;
    pnm_readpaminit(file, &desc, sizeof desc);
    tuple *row = pnm_allocpamrow(&desc);
    pnm_readpamrow(&desc, row);
    EXPECT_EQ(row[0][0], c.samples[0]);
    EXPECT_EQ(row[1][0], c.samples[1]);
    pm_freerow(row);
    alarm(0);

    const std::string rest = c.rest + "P5 1 1 255\nx";
    ASSERT_EQ(write(ends[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(ends[1]);
    pnm_readpaminit(file, &desc, sizeof desc);
    EXPECT_EQ(desc.format, stream_format::pgm_raw);
    row = pnm_allocpamrow(&desc);
    pnm_readpamrow(&desc, row);
    EXPECT_EQ(row[0][0], static_cast<sample>('x'));
    pm_freerow(row);
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    ends, plain_image_from_a_pipe,
    testing::Values(pipe_end_case{"line_end", "P1\n2 1\n1 0", "\r\n\n", {0, 1}},
                    // The comment ends the sample: the sample is complete.
                    pipe_end_case{
                        "comment_right_after_the_sample", "P2\n2 1\n255\n1 0# com", "ment\r\n# more\n", {1, 0}},
                    // A comment held whole is the image's; one held in part is left to
                    // the next image's reader.
                    pipe_end_case{"comments_whole_and_cut", "P1\n2 1\n10 # whole\r# cut", " off\n\n", {0, 1}}),
    [](const auto &test) { return std::string(test.param.name); });

}  // namespace
