// The row loop picked per image must give, sample for sample, what
// swap_sample_bytes gives, whichever loop the width and depth select and
// however the tuples of a row are laid out.
#include "swap_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace {

class swap_row_matches_each_sample : public testing::TestWithParam<std::tuple<std::uint32_t, std::uint32_t>> {
protected:
    void SetUp() override {
        desc_.format = stream_format::pam;
        desc_.rows = 1;
        desc_.cols = 37;  // not a multiple of any vector width
        desc_.sample_bytes = std::get<0>(GetParam());
        desc_.planes = std::get<1>(GetParam());
        desc_.maxval = 65535;
        in_row_ = pnm_allocpamrow(&desc_);
        out_row_ = pnm_allocpamrow(&desc_);
        // Every byte of every sample differs, the high ones included, so a
        // loop that drops, keeps or misplaces a byte shows.
        for (std::uint32_t col = 0; col < desc_.cols; ++col)
            for (std::uint32_t plane = 0; plane < desc_.planes; ++plane)
                in_row_[col][plane] = 0x9E3779B9u * (col * desc_.planes + plane + 1);
    }
    void TearDown() override {
        pm_freerow(out_row_);
        pm_freerow(in_row_);
    }

    void expect_each_sample_swapped() {
        sampflip::swapper_for(desc_, in_row_, out_row_)(desc_, in_row_, out_row_);
        for (std::uint32_t col = 0; col < desc_.cols; ++col)
            for (std::uint32_t plane = 0; plane < desc_.planes; ++plane)
                ASSERT_EQ(out_row_[col][plane], swap_sample_bytes(in_row_[col][plane], desc_.sample_bytes))
                    << "col " << col << " plane " << plane;
    }

    stream_desc desc_{};
    tuple *in_row_ = nullptr;
    tuple *out_row_ = nullptr;
};

TEST_P(swap_row_matches_each_sample, in_rows_as_allocated) { expect_each_sample_swapped(); }

// Tuples reached only through their pointers: the input's in reverse order,
// the output's pairwise exchanged.
TEST_P(swap_row_matches_each_sample, in_rows_whose_tuples_are_reordered) {
    std::reverse(in_row_, in_row_ + desc_.cols);
    for (std::uint32_t col = 0; col + 1 < desc_.cols; col += 2) std::swap(out_row_[col], out_row_[col + 1]);
    expect_each_sample_swapped();
}

// Widths 1 and 2 and depths 1, 3 and 4 have loops of their own; the others,
// 0 and counts above 4 included, take the general loop.
INSTANTIATE_TEST_SUITE_P(widths_and_depths, swap_row_matches_each_sample,
                         testing::Combine(testing::Values(0u, 1u, 2u, 3u, 5u), testing::Values(1u, 2u, 3u, 4u, 5u)),
                         [](const auto &test) {
                             return std::to_string(std::get<0>(test.param)) + "_bytes_" +
                                    std::to_string(std::get<1>(test.param)) + "_planes";
                         });

}  // namespace
