#include "image_evidence.h"

#include <utility>
#include <vector>

namespace sampflip::guess {

namespace {

// The pairs of the bands after an image's first rows, weighed as the rows
// come, for a reader that cannot read ahead.
class bands_as_read {
public:
    bands_as_read(const order_evidence &lead, std::uint32_t settled_rows, std::uint32_t rows)
        : lead_(lead), settled_rows_(settled_rows), rows_(rows) {}

    // Row `r` of the image, after the first rows; `above` is row r - 1.
    void add(std::uint32_t r, const sample *row, const sample *above, const stream_desc &in) {
        if (band_ == check_bands) return;
        const std::uint32_t start = band_start(band_, settled_rows_, rows_);
        if (r < start) return;
        const std::size_t count = std::size_t{in.cols} * in.planes;
        if (r == start) pairs_ = order_evidence{};
        add_row(pairs_, row, r == start ? nullptr : above, count, in.planes, in.maxval);
        if (r + 1 < start + band_rows) return;
        agree_ = agree_ && band_agrees(pairs_, lead_);
        ++band_;
    }

    [[nodiscard]] bool agree() const { return agree_; }

    // The evidence of the first rows, with the figures of every sample from
    // `whole`, if every band agrees; else the whole.
    [[nodiscard]] order_evidence verdict_on(const order_evidence &whole) const {
        if (!agree_) return whole;
        order_evidence evidence = whole;
        evidence.pairs = lead_.pairs;
        evidence.differing_pairs = lead_.differing_pairs;
        evidence.distance_as_stored = lead_.distance_as_stored;
        evidence.distance_swapped = lead_.distance_swapped;
        evidence.rows_weighed = settled_rows_;
        return evidence;
    }

private:
    order_evidence lead_;
    std::uint32_t settled_rows_;
    std::uint32_t rows_;
    std::uint32_t band_ = 0;
    order_evidence pairs_;
    bool agree_ = true;
};

}  // namespace

order_evidence weigh_rows(stream_desc &in, const band_look_ahead &look_ahead) {
    order_evidence evidence;
    evidence.rows = in.rows;
    if (in.sample_bytes == 1) return evidence;
    // Rows from pnm_allocpamrow hold their samples one after another from
    // row[0]; two of them take turns as the current row and the one above.
    const std::size_t count = std::size_t{in.cols} * in.planes;
    owned_row row(pnm_allocpamrow(&in));
    owned_row above(pnm_allocpamrow(&in));
    bool weighing_pairs = true;
    bool may_settle = true;
    std::optional<bands_as_read> bands;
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
        const sample *previous = r == 0 ? nullptr : above[0];
        add_row(evidence, row[0], previous, count, in.planes, in.maxval);
        evidence.rows_weighed = r + 1;
        if (bands) bands->add(r, row[0], previous, in);
        if (may_settle && pairs_settled(evidence) && in.rows - (r + 1) >= least_rows_to_check) {
            may_settle = false;
            const std::optional<bool> agree = look_ahead ? look_ahead(evidence, r + 1) : std::nullopt;
            if (!agree)
                bands.emplace(evidence, r + 1, in.rows);
            else if (*agree)
                weighing_pairs = false;
        }
        std::swap(row, above);
    }
    return bands ? bands->verdict_on(evidence) : evidence;
}

bool bands_agree(const order_evidence &lead, std::uint32_t settled_rows, const stream_desc &in,
                 const row_source &row_at) {
    const std::size_t count = std::size_t{in.cols} * in.planes;
    std::vector<sample> row(count);
    std::vector<sample> above(count);
    bands_as_read bands(lead, settled_rows, in.rows);
    for (std::uint32_t band = 0; band < check_bands && bands.agree(); ++band) {
        const std::uint32_t start = band_start(band, settled_rows, in.rows);
        for (std::uint32_t r = start; r < start + band_rows; ++r) {
            if (!row_at(r, row.data())) return false;
            bands.add(r, row.data(), above.data(), in);
            std::swap(row, above);
        }
    }
    return bands.agree();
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
