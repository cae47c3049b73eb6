#include "image_evidence.h"

#include <utility>

namespace sampflip::guess {

order_evidence weigh_rows(stream_desc &in) {
    order_evidence evidence;
    evidence.rows = in.rows;
    if (in.sample_bytes == 1) return evidence;
    // Rows from pnm_allocpamrow hold their samples one after another from
    // row[0]; two of them take turns as the current row and the one above.
    const std::size_t count = std::size_t{in.cols} * in.planes;
    owned_row row(pnm_allocpamrow(&in));
    owned_row above(pnm_allocpamrow(&in));
    bool weighing_pairs = true;
    for (std::uint32_t r = 0; r < in.rows; ++r) {
        if (!weighing_pairs && samples_settled(evidence, in.maxval)) {
            evidence.samples += std::uint64_t{in.rows - r} * count;
            break;
        }
        pnm_readpamrow(&in, row.get());
        if (!weighing_pairs) {
            add_samples(evidence, row[0], count, in.maxval);
            continue;
        }
        add_row(evidence, row[0], r == 0 ? nullptr : above[0], count, in.planes, in.maxval);
        evidence.rows_weighed = r + 1;
        weighing_pairs = !pairs_settled(evidence);
        std::swap(row, above);
    }
    return evidence;
}

void read_rest(stream_desc &in) {
    if (in.next_row >= in.rows) return;
    owned_row row(pnm_allocpamrow(&in));
    while (in.next_row < in.rows) pnm_readpamrow(&in, row.get());
}

order_evidence read_evidence(stream_desc &in) {
    order_evidence evidence = weigh_rows(in);
    read_rest(in);
    return evidence;
}

verdict verdict_on(const stream_desc &in, const order_evidence &evidence) {
    return in.sample_bytes == 1 ? verdict::keep : judge(evidence).verdict;
}

}  // namespace sampflip::guess
