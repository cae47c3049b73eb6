#include "swap_sample_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct swap_case {
    std::uint32_t count;
    sample value;
    sample expected;
};

class swap : public testing::TestWithParam<swap_case> {};

TEST_P(swap, reverses_the_low_count_bytes) {
    const auto &c = GetParam();
    EXPECT_EQ(swap_sample_bytes(c.value, c.count), c.expected) << std::hex << "value 0x" << c.value;
}

// A B C D names the bytes of 0xAABBCCDD from the most significant down.
INSTANTIATE_TEST_SUITE_P(counts, swap,
                         testing::Values(swap_case{0, 0xAABBCCDD, 0},           //
                                         swap_case{1, 0xAABBCCDD, 0x000000DD},  // 0 0 0 D
                                         swap_case{1, 0x7F, 0x7F},              // below 256: unchanged
                                         swap_case{2, 0xAABBCCDD, 0x0000DDCC},  // 0 0 D C
                                         swap_case{2, 0x1234, 0x3412},          //
                                         swap_case{3, 0xAABBCCDD, 0x00DDCCBB},  // 0 D C B
                                         swap_case{4, 0xAABBCCDD, 0xDDCCBBAA},  // D C B A
                                         swap_case{5, 0xAABBCCDD, 0xCCBBAA00},  // C B A 0: D shifted out
                                         swap_case{8, 0xAABBCCDD, 0}));         // every byte shifted out

TEST(swap_twice, gives_back_every_value_that_fits_the_count) {
    for (std::uint32_t count = 1; count <= 4; ++count) {
        const std::uint64_t limit = std::uint64_t{1} << (8 * count);
        for (std::uint64_t value = 0; value < limit; value += limit / 4099 + 1) {
            const auto v = static_cast<sample>(value);
            ASSERT_EQ(swap_sample_bytes(swap_sample_bytes(v, count), count), v) << "count " << count;
        }
        const auto top = static_cast<sample>(limit - 1);
        EXPECT_EQ(swap_sample_bytes(swap_sample_bytes(top, count), count), top);
    }
}

static_assert(swap_sample_bytes(0x1234, 2) == 0x3412, "usable in constant expressions");

}  // namespace
