// Reverses the byte order of every sample of one row into another row.
#ifndef SAMPFLIP_SWAP_ROW_H
#define SAMPFLIP_SWAP_ROW_H

#include <cstddef>
#include <cstdint>

#include "dravel.h"
#include "swap_sample_bytes.h"
#include "swap_samples.h"

namespace sampflip {

// The loop for one sample width and tuple depth known at compile time, so
// that the compiler can unroll the tuple and vectorise the byte reversal.
template <std::uint32_t sample_bytes, std::uint32_t planes>
void swap_row_fixed(const stream_desc &in, tuple *in_row, tuple *out_row) {
    for (std::uint32_t col = 0; col < in.cols; ++col) {
        const sample *from = in_row[col];
        sample *to = out_row[col];
        for (std::uint32_t plane = 0; plane < planes; ++plane) to[plane] = swap_sample_bytes(from[plane], sample_bytes);
    }
}

// Any width and depth: every bound read from `in`.
inline void swap_row_any(const stream_desc &in, tuple *in_row, tuple *out_row) {
    for (std::uint32_t col = 0; col < in.cols; ++col)
        for (std::uint32_t plane = 0; plane < in.planes; ++plane)
            out_row[col][plane] = swap_sample_bytes(in_row[col][plane], in.sample_bytes);
}

// For rows whose tuples lie one after another: the whole row as one run of
// samples, which the compiler vectorises across tuples.
inline void swap_one_byte_row(const stream_desc &in, tuple *in_row, tuple *out_row) {
    swap_one_byte_samples(in_row[0], out_row[0], std::size_t{in.cols} * in.planes);
}

inline void swap_two_byte_row(const stream_desc &in, tuple *in_row, tuple *out_row) {
    swap_two_byte_samples(in_row[0], out_row[0], std::size_t{in.cols} * in.planes);
}

// True when tuple c of `row` starts `c * planes` samples after tuple 0.
inline bool tuples_follow_one_another(const stream_desc &in, tuple *row) {
    for (std::uint32_t col = 0; col < in.cols; ++col)
        if (row[col] != row[0] + std::size_t{col} * in.planes) return false;
    return true;
}

using row_swapper = void (*)(const stream_desc &in, tuple *in_row, tuple *out_row);

template <std::uint32_t sample_bytes>
row_swapper swapper_for_planes(std::uint32_t planes) {
    switch (planes) {
        case 1: return swap_row_fixed<sample_bytes, 1>;
        case 3: return swap_row_fixed<sample_bytes, 3>;
        case 4: return swap_row_fixed<sample_bytes, 4>;
        default: return swap_row_any;
    }
}

// Chosen once per image: every row of `in` has the same width and depth, and
// the tuple pointers of the rows are set once, when they are allocated.
inline row_swapper swapper_for(const stream_desc &in, tuple *in_row, tuple *out_row) {
    if (tuples_follow_one_another(in, in_row) && tuples_follow_one_another(in, out_row)) {
        if (in.sample_bytes == 1) return swap_one_byte_row;
        if (in.sample_bytes == 2) return swap_two_byte_row;
    }
    switch (in.sample_bytes) {
        case 1: return swapper_for_planes<1>(in.planes);
        case 2: return swapper_for_planes<2>(in.planes);
        default: return swap_row_any;
    }
}

}  // namespace sampflip

#endif
