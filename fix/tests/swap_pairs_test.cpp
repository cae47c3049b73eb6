// The rewrite's swap against a byte-by-byte one, over lengths that end
// before, at and after a whole number of vectors, and from starts that are
// not aligned, where a vectorised loop hands over to its scalar tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "swap_pairs.h"

namespace {

TEST(swap_pairs_into, swaps_each_pair_as_a_byte_by_byte_swap_does) {
    std::vector<unsigned char> bytes(1024 + 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (const std::size_t count :
         {0u, 2u, 14u, 16u, 18u, 30u, 32u, 34u, 62u, 64u, 66u, 126u, 128u, 130u, 1022u, 1024u}) {
        for (const std::size_t from_offset : {0u, 1u, 3u}) {
            for (const std::size_t into_offset : {0u, 1u, 5u}) {
                SCOPED_TRACE(testing::Message()
                             << count << " bytes from offset " << from_offset << " into offset " << into_offset);
                // A guard byte after the end, which must stay as it was.
                std::vector<unsigned char> into(count + 8, 0xA5);
                std::vector<unsigned char> expected = into;
                const unsigned char *from = bytes.data() + from_offset;
                for (std::size_t i = 0; i < count; i += 2) {
                    expected[into_offset + i] = from[i + 1];
                    expected[into_offset + i + 1] = from[i];
                }
                sampflip::fix::swap_pairs_into(from, count, into.data() + into_offset);
                EXPECT_EQ(into, expected);
                // Where the bytes lie, as the rewrite swaps what it read
                // straight into its chunk.
                std::copy(from, from + count, into.begin() + static_cast<std::ptrdiff_t>(into_offset));
                sampflip::fix::swap_pairs_in_place(into.data() + into_offset, count);
                EXPECT_EQ(into, expected);
            }
        }
    }
}

}  // namespace
