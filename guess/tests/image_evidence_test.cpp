// Weighing an image only until its evidence settles: the verdict, its ground
// and every figure that a note or the maxval rests on are those of weighing
// every sample, whether the evidence settles early, late or never.
#include "image_evidence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "test_images.h"

namespace {

using namespace sampflip::guess;
using test_images::field;
using test_images::shape;

struct file_close {
    void operator()(std::FILE *file) const { (void)std::fclose(file); }
};
using owned_file = std::unique_ptr<std::FILE, file_close>;

owned_file file_holding(const std::string &image) {
    owned_file file(std::tmpfile());
    if (file == nullptr || std::fwrite(image.data(), 1, image.size(), file.get()) != image.size()) return nullptr;
    std::rewind(file.get());
    return file;
}

// Every pair of every row, as the guess weighed before it learnt to stop.
order_evidence every_sample(stream_desc &in) {
    order_evidence evidence;
    const std::size_t count = std::size_t{in.cols} * in.planes;
    owned_row row(pnm_allocpamrow(&in));
    owned_row above(pnm_allocpamrow(&in));
    for (std::uint32_t r = 0; r < in.rows; ++r) {
        pnm_readpamrow(&in, row.get());
        add_row(evidence, row[0], r == 0 ? nullptr : above[0], count, in.planes, in.maxval);
        std::swap(row, above);
    }
    return evidence;
}

std::uint32_t swap_bytes(std::uint32_t value) { return ((value & 0xff) << 8) | (value >> 8); }

// As stored: `f` written with its bytes swapped.
field swapped(field f) {
    return [f](std::uint32_t x, std::uint32_t y, std::uint32_t plane) { return swap_bytes(f(x, y, plane)); };
}

// `f`, but `value` as the last sample of the image.
field last_sample(shape s, field f, std::uint32_t value) {
    return [=](std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
        return x == s.cols - 1 && y == s.rows - 1 && plane == s.planes - 1 ? value : f(x, y, plane);
    };
}

struct settling_case {
    const char *name;
    std::string image;
    const char *verdict;
    bool first_rows_tell;  // the verdict stands on the first rows and the bands
    bool read_whole;       // every row read, where the rows can be read at will
};

std::vector<settling_case> settling_cases() {
    const shape large{1024, 1024, 1, 65535};
    const shape twelve_bit{1024, 1024, 1, 4095};
    const shape wide{2048, 1024, 1, 65535};
    const field twelve_bit_gradient = [](auto x, auto y, auto) { return (3 * x + 2 * y) % 4096; };
    // Flat but for its last 524 rows: 256 rows of 2048 give the pairs that
    // settle the verdict, but only past row 750.
    const field flat_then_textured = [](auto x, auto y, auto plane) {
        return y < 500 ? 0x1234 : test_images::natural(x, y, plane);
    };
    // 8-bit data widened by 256, with as little as it takes to be no longer so.
    const field widened = [](auto x, auto y, auto) { return ((x + y) % 256) * 256; };
    // Converted in part: the rows from `from` on are in the other order.
    const auto swapped_down_to = [](std::uint32_t from) {
        return [from](std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
            const std::uint32_t value = test_images::natural(x, y, plane);
            return y < from ? swap_bytes(value) : value;
        };
    };
    return {
        {"settles_early_as_made", test_images::pgm(large, test_images::natural), "keep", true, false},
        {"settles_early_swapped", test_images::pgm(large, swapped(test_images::natural)), "flip", true, false},
        {"settles_only_near_its_end", test_images::pgm(wide, swapped(flat_then_textured)), "flip", true, false},
        {"too_few_textured_rows_to_settle", test_images::pgm(large, swapped([](auto x, auto y, auto p) {
                                                                 return y < 900 ? 7u : test_images::natural(x, y, p);
                                                             })),
         "flip", false, true},
        {"noise_never_settles", test_images::pgm({512, 512, 1, 65535}, test_images::noise), "unsure", false, true},
        // Swapped only in its top half, or in all but its bottom quarter:
        // the first rows settle, the bands below disagree.
        {"converted_in_half", test_images::pgm(large, swapped_down_to(512)), "unsure", false, true},
        {"converted_but_its_last_quarter", test_images::pgm(large, swapped_down_to(768)), "unsure", false, true},
        // The samples above the maxval as stored say flip from the first row
        // on; the last, above it in both readings, makes the image unsure.
        {"twelve_bit_swapped", test_images::pgm(twelve_bit, swapped(twelve_bit_gradient)), "flip", true, true},
        {"twelve_bit_swapped_but_its_last_sample",
         test_images::pgm(twelve_bit, last_sample(twelve_bit, swapped(twelve_bit_gradient), 0x1010)), "unsure", true,
         true},
        {"widened_by_256", test_images::pgm(large, widened), "flip", true, true},
        {"widened_by_256_but_its_last_sample", test_images::pgm(large, last_sample(large, widened, 0x0101)), "flip",
         true, true},
    };
}

void PrintTo(const settling_case &c, std::ostream *os) { *os << c.name; }

// The look-ahead of a reader that can read any row: here from the raster at
// the end of the one image `image` holds.
band_look_ahead from_bytes(const std::string &image, const stream_desc &in) {
    return [&image, in](const order_evidence &lead, std::uint32_t settled_rows) -> std::optional<bool> {
        const std::size_t row_bytes = std::size_t{in.cols} * in.planes * 2;
        const std::size_t raster = image.size() - row_bytes * in.rows;
        return bands_agree(lead, settled_rows, in, [&](std::uint32_t r, sample *samples) {
            const auto *bytes = reinterpret_cast<const unsigned char *>(image.data()) + raster + r * row_bytes;
            for (std::size_t i = 0; i < row_bytes / 2; ++i)
                samples[i] = static_cast<sample>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            return true;
        });
    };
}

// The same image weighed whole, then as the guess weighs it (each row as it
// comes) and as the fix does (reading the bands ahead).
class settling : public testing::TestWithParam<settling_case> {
protected:
    void SetUp() override {
        file_ = file_holding(GetParam().image);
        ASSERT_NE(file_, nullptr);
        stream_desc in{};
        pnm_readpaminit(file_.get(), &in, sizeof in);
        whole_ = every_sample(in);
    }

    // Weighs the image afresh, with the look-ahead that `ahead` makes.
    order_evidence weighed(const std::function<band_look_ahead(const stream_desc &)> &ahead, bool &read_whole) {
        std::rewind(file_.get());
        stream_desc in{};
        pnm_readpaminit(file_.get(), &in, sizeof in);
        const order_evidence evidence = weigh_rows(in, ahead(in));
        read_whole = in.next_row == in.rows;
        EXPECT_EQ(evidence.rows, in.rows);
        read_rest(in);
        return evidence;
    }

    void expect_as_whole(const order_evidence &weighed) const {
        const judgement settled = judge(weighed);
        EXPECT_STREQ(verdict_word(settled.verdict), GetParam().verdict);
        EXPECT_EQ(settled.verdict, judge(whole_).verdict);
        EXPECT_EQ(settled.ground, judge(whole_).ground);
        EXPECT_EQ(weighed.samples, whole_.samples);
        EXPECT_EQ(weighed.above_maxval_as_stored, whole_.above_maxval_as_stored);
        EXPECT_EQ(weighed.above_maxval_swapped, whole_.above_maxval_swapped);
        EXPECT_EQ(every_sample_a_multiple_of_256(weighed), every_sample_a_multiple_of_256(whole_));
        EXPECT_EQ((weighed.sample_bits & 0xff00u) == 0, (whole_.sample_bits & 0xff00u) == 0);
        EXPECT_EQ(weighed.rows_weighed < weighed.rows, GetParam().first_rows_tell) << weighed.rows_weighed;
        // The line says how much was weighed, and only then.
        EXPECT_EQ(describe(weighed, 65535).find("which tell it plainly") != std::string::npos,
                  GetParam().first_rows_tell);
    }

    owned_file file_;
    order_evidence whole_;
};

TEST_P(settling, as_the_rows_come_changes_no_verdict_and_no_figure_that_a_note_rests_on) {
    bool read_whole = false;
    expect_as_whole(weighed([](const stream_desc &) { return band_look_ahead{}; }, read_whole));
    EXPECT_TRUE(read_whole);
}

TEST_P(settling, reading_ahead_changes_no_verdict_and_no_figure_that_a_note_rests_on) {
    bool read_whole = false;
    expect_as_whole(weighed([](const stream_desc &in) { return from_bytes(GetParam().image, in); }, read_whole));
    EXPECT_EQ(read_whole, GetParam().read_whole);
}

INSTANTIATE_TEST_SUITE_P(images, settling, testing::ValuesIn(settling_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
