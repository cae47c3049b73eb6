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
    bool pairs_settle;  // before the last row
    bool read_whole;    // every row read to weigh it
};

std::vector<settling_case> settling_cases() {
    const shape large{1024, 1024, 1, 65535};
    const shape twelve_bit{1024, 1024, 1, 4095};
    const shape wide{2048, 1024, 1, 65535};
    const field twelve_bit_gradient = [](auto x, auto y, auto) { return (3 * x + 2 * y) % 4096; };
    // Flat but for its last 300 rows: 300 rows of 2048 give the pairs they
    // need to settle, but only past row 700.
    const field flat_then_textured = [](auto x, auto y, auto plane) {
        return y < 724 ? 0x1234 : test_images::natural(x, y, plane);
    };
    // 8-bit data widened by 256, with as little as it takes to be no longer so.
    const field widened = [](auto x, auto y, auto) { return ((x + y) % 256) * 256; };
    return {
        {"settles_early_as_made", test_images::pgm(large, test_images::natural), "keep", true, false},
        {"settles_early_swapped", test_images::pgm(large, swapped(test_images::natural)), "flip", true, false},
        {"settles_only_near_its_end", test_images::pgm(wide, swapped(flat_then_textured)), "flip", true, false},
        {"too_few_textured_rows_to_settle", test_images::pgm(large, swapped([](auto x, auto y, auto p) {
                                                                 return y < 900 ? 7u : test_images::natural(x, y, p);
                                                             })),
         "flip", false, true},
        {"noise_never_settles", test_images::pgm({512, 512, 1, 65535}, test_images::noise), "unsure", false, true},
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

class settling : public testing::TestWithParam<settling_case> {};

TEST_P(settling, changes_no_verdict_and_no_figure_that_a_note_rests_on) {
    const owned_file file = file_holding(GetParam().image);
    ASSERT_NE(file, nullptr);
    stream_desc in{};
    pnm_readpaminit(file.get(), &in, sizeof in);
    const order_evidence weighed = weigh_rows(in);
    EXPECT_EQ(in.next_row == in.rows, GetParam().read_whole) << "stopped at row " << in.next_row;
    EXPECT_EQ(weighed.rows_weighed < in.rows - 1, GetParam().pairs_settle) << weighed.rows_weighed;
    EXPECT_EQ(weighed.rows, in.rows);
    read_rest(in);

    std::rewind(file.get());
    stream_desc again{};
    pnm_readpaminit(file.get(), &again, sizeof again);
    const order_evidence whole = every_sample(again);

    const judgement settled = judge(weighed);
    EXPECT_STREQ(verdict_word(settled.verdict), GetParam().verdict);
    EXPECT_EQ(settled.verdict, judge(whole).verdict);
    EXPECT_EQ(settled.ground, judge(whole).ground);
    EXPECT_EQ(weighed.samples, whole.samples);
    EXPECT_EQ(weighed.above_maxval_as_stored, whole.above_maxval_as_stored);
    EXPECT_EQ(weighed.above_maxval_swapped, whole.above_maxval_swapped);
    EXPECT_EQ(every_sample_a_multiple_of_256(weighed), every_sample_a_multiple_of_256(whole));
    EXPECT_EQ((weighed.sample_bits & 0xff00u) == 0, (whole.sample_bits & 0xff00u) == 0);
    // The line says how much was weighed, and only then.
    EXPECT_EQ(describe(weighed, in.maxval).find("rows, which tell it plainly") != std::string::npos,
              weighed.rows_weighed < in.rows);
}

INSTANTIATE_TEST_SUITE_P(images, settling, testing::ValuesIn(settling_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
