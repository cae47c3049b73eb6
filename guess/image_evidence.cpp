#include "image_evidence.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sampflip::guess {

order_evidence weigh_rows(stream_desc &in) {
    order_evidence evidence;
    if (in.sample_bytes == 1) return evidence;
    // Rows from pnm_allocpamrow hold their samples one after another from
    // row[0]; two of them take turns as the current row and the one above.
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

raster_weigher::raster_weigher(const stream_desc &desc)
    : samples_(std::size_t{desc.cols} * desc.planes),
      row_bytes_(2 * samples_),
      planes_(desc.planes),
      maxval_(desc.maxval) {}

void raster_weigher::weigh(const unsigned char *row, const unsigned char *above) {
    add_raw_row(evidence_, row, above, samples_, planes_, maxval_);
}

void raster_weigher::add(const unsigned char *bytes, std::size_t size) {
    if (size == 0) return;
    // Sized once rows come: a header alone may claim rows of any length.
    if (rows_.empty()) {
        rows_.resize(2 * row_bytes_);
        above_ = rows_.data();
        partial_ = rows_.data() + row_bytes_;
    }
    if (partial_size_ != 0) {
        const std::size_t taken = std::min(size, row_bytes_ - partial_size_);
        std::memcpy(partial_ + partial_size_, bytes, taken);
        partial_size_ += taken;
        bytes += taken;
        size -= taken;
        if (partial_size_ < row_bytes_) return;
        weigh(partial_, has_above_ ? above_ : nullptr);
        std::swap(partial_, above_);
        has_above_ = true;
        partial_size_ = 0;
    }
    // Whole rows are weighed where they lie, each against the one before it.
    const std::size_t whole = size / row_bytes_;
    for (std::size_t r = 0; r < whole; ++r) {
        const unsigned char *row = bytes + r * row_bytes_;
        weigh(row, r != 0 ? row - row_bytes_ : has_above_ ? above_ : nullptr);
    }
    // The run's bytes may be changed once given: its last row is kept.
    if (whole != 0) {
        std::memcpy(above_, bytes + (whole - 1) * row_bytes_, row_bytes_);
        has_above_ = true;
    }
    partial_size_ = size - whole * row_bytes_;
    if (partial_size_ != 0) std::memcpy(partial_, bytes + whole * row_bytes_, partial_size_);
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
