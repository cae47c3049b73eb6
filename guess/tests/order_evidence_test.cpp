// The evidence gathered from synthetic rows: which samples are neighbours,
// what each reading's distances add up to, and what exceeds the maxval.
#include "order_evidence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using sampflip::guess::add_row;
using sampflip::guess::order_evidence;

TEST(order_evidence, compares_each_sample_with_the_same_plane_to_its_left_and_above) {
    // Each plane constant along the row, the planes far apart: a loop that
    // took the next sample for the neighbour would see large distances.
    const std::vector<sample> above = {0x0101, 0x8000, 0xff00, 0x0101, 0x8000, 0xff00};
    const std::vector<sample> row = {0x0102, 0x8000, 0xff00, 0x0102, 0x8000, 0xff00};
    order_evidence e;
    add_row(e, row.data(), nullptr, row.size(), 3, 65535);
    EXPECT_EQ(e.pairs, 3u);
    EXPECT_EQ(e.differing_pairs, 0u);
    EXPECT_EQ(e.distance_as_stored, 0u);

    add_row(e, row.data(), above.data(), row.size(), 3, 65535);
    EXPECT_EQ(e.samples, 12u);
    EXPECT_EQ(e.pairs, 3u + 3u + 6u);
    EXPECT_EQ(e.differing_pairs, 2u);
    // 0x0101 against 0x0102: 1 as stored, 0x0201 - 0x0101 = 256 swapped.
    EXPECT_EQ(e.distance_as_stored, 2u);
    EXPECT_EQ(e.distance_swapped, 512u);
}

TEST(order_evidence, distances_run_past_32_bits_on_a_long_row) {
    // 0 and 65535 in turn: the largest distance either way, 69,999 times.
    std::vector<sample> row(70000);
    for (std::size_t i = 0; i < row.size(); i += 2) row[i] = 0xffff;
    order_evidence e;
    add_row(e, row.data(), nullptr, row.size(), 1, 65535);
    EXPECT_EQ(e.pairs, 69999u);
    EXPECT_EQ(e.differing_pairs, 69999u);
    EXPECT_EQ(e.distance_as_stored, 69999ull * 65535);
    EXPECT_EQ(e.distance_swapped, 69999ull * 65535);
}

TEST(order_evidence, gathers_the_bits_set_in_any_sample) {
    // Low bytes all 0: what 8-bit data widened by 256 leaves.
    const std::vector<sample> widened = {0x0100, 0xff00, 0x7f00};
    order_evidence e;
    add_row(e, widened.data(), nullptr, widened.size(), 1, 65535);
    EXPECT_EQ(e.sample_bits, 0xff00u);
    const std::vector<sample> one_low_bit = {0x0001};
    add_row(e, one_low_bit.data(), widened.data(), one_low_bit.size(), 1, 65535);
    EXPECT_EQ(e.sample_bits, 0xff01u);
}

TEST(order_evidence, counts_the_samples_whose_two_bytes_are_equal) {
    // Over a block of 65536, where the count of each block is added in.
    std::vector<sample> row(70000, 0x2a2a);
    row[3] = 0x2a2b;
    row[69999] = 0x002a;
    order_evidence e;
    add_row(e, row.data(), nullptr, row.size(), 1, 65535);
    EXPECT_EQ(e.equal_byte_samples, 69998u);
    add_row(e, row.data(), row.data(), row.size(), 1, 65535);
    EXPECT_EQ(e.equal_byte_samples, 2 * 69998u);
}

struct maxval_case {
    const char *name;
    sample maxval;
    std::vector<sample> row;
    std::uint64_t above_as_stored;
    std::uint64_t above_swapped;
};

void PrintTo(const maxval_case &c, std::ostream *os) { *os << c.name; }

class maxval_excess : public testing::TestWithParam<maxval_case> {};

TEST_P(maxval_excess, is_counted_in_each_reading) {
    order_evidence e;
    add_row(e, GetParam().row.data(), nullptr, GetParam().row.size(), 1, GetParam().maxval);
    EXPECT_EQ(e.above_maxval_as_stored, GetParam().above_as_stored);
    EXPECT_EQ(e.above_maxval_swapped, GetParam().above_swapped);
}

INSTANTIATE_TEST_SUITE_P(rows, maxval_excess,
                         testing::Values(
                             // 0x0010 swapped is 4096, one past the maxval; 0x0fff swapped is 0xff0f.
                             maxval_case{"twelve_bit_as_stored", 4095, {0x0000, 0x0010, 0x0fff, 0x0f0f}, 0, 2},
                             maxval_case{"twelve_bit_swapped", 4095, {0x0000, 0x1000, 0xff0f, 0x0f0f}, 2, 0},
                             maxval_case{"the_maxval_itself_is_within", 256, {0x0100, 0x0001}, 0, 0},
                             maxval_case{"nothing_exceeds_65535", 65535, {0xffff, 0x00ff, 0xff00}, 0, 0}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
