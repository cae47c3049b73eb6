#include "image_evidence.h"

#include <utility>

namespace sampflip::guess {

order_evidence read_evidence(stream_desc &in) {
    order_evidence evidence;
    owned_row row(pnm_allocpamrow(&in));
    if (in.sample_bytes == 1) {
        for (std::uint32_t r = 0; r < in.rows; ++r) pnm_readpamrow(&in, row.get());
        return evidence;
    }
    // Rows from pnm_allocpamrow hold their samples one after another from
    // row[0]; two of them take turns as the current row and the one above.
    const std::size_t count = std::size_t{in.cols} * in.planes;
    owned_row above(pnm_allocpamrow(&in));
    for (std::uint32_t r = 0; r < in.rows; ++r) {
        pnm_readpamrow(&in, row.get());
        add_row(evidence, row[0], r == 0 ? nullptr : above[0], count, in.planes, in.maxval);
        std::swap(row, above);
    }
    return evidence;
}

verdict verdict_on(const stream_desc &in, const order_evidence &evidence) {
    return in.sample_bytes == 1 ? verdict::keep : judge(evidence).verdict;
}

}  // namespace sampflip::guess
