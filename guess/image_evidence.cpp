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
    // Sized once rows come: a header alone may claim rows of any length.
    if (size != 0 && above_.empty()) {
        above_.resize(row_bytes_);
        partial_.resize(row_bytes_);
    }
    if (partial_size_ != 0) {
        const std::size_t taken = std::min(size, row_bytes_ - partial_size_);
        std::memcpy(partial_.data() + partial_size_, bytes, taken);
        partial_size_ += taken;
        bytes += taken;
        size -= taken;
        if (partial_size_ < row_bytes_) return;
        weigh(partial_.data(), has_above_ ? above_.data() : nullptr);
        std::swap(partial_, above_);
        has_above_ = true;
        partial_size_ = 0;
    }
    // Whole rows are weighed where they lie, each against the one before it.
    const unsigned char *above = has_above_ ? above_.data() : nullptr;
    const unsigned char *last = nullptr;
    for (; size >= row_bytes_; bytes += row_bytes_, size -= row_bytes_) {
        weigh(bytes, above);
        above = last = bytes;
    }
    // The run's bytes may be changed once given: its last row is kept.
    if (last != nullptr) {
        std::memcpy(above_.data(), last, row_bytes_);
        has_above_ = true;
    }
    // (A run of no bytes may come with no buffer.)
    if (size != 0 && bytes != nullptr) {
        std::memcpy(partial_.data(), bytes, size);
        partial_size_ = size;
    }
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
