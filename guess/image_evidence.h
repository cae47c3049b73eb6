// Reads one image's rows and weighs what they say about its byte order: the
// loops that sampflip-guess and sampflip-fix share.
#ifndef SAMPFLIP_GUESS_IMAGE_EVIDENCE_H
#define SAMPFLIP_GUESS_IMAGE_EVIDENCE_H

#include <cstddef>
#include <memory>
#include <vector>

#include "dravel.h"
#include "order_evidence.h"
#include "verdict.h"

namespace sampflip::guess {

// A row from pnm_allocpamrow, released however the library leaves, return or
// throw; sampflip-fix's rewrite holds its rows so too.
struct row_release {
    void operator()(tuple *row) const { pm_freerow(row); }
};
using owned_row = std::unique_ptr<tuple[], row_release>;

// Reads every row of the image whose header pnm_readpaminit read into `in`,
// and weighs every sample. Samples of one byte have no order to weigh: none
// is read.
order_evidence weigh_rows(stream_desc &in);

// Weighs a raw raster of two-byte samples from its bytes as a file holds
// them, given in runs of any length, in order, from its first byte: the
// evidence that weigh_rows gives for the same raster, without decoding it.
// A row split between runs is gathered first; the row above the first one
// of a run is kept from the run before. Holds two rows once it is given bytes.
class raster_weigher {
public:
    explicit raster_weigher(const stream_desc &desc);

    void add(const unsigned char *bytes, std::size_t size);
    // The evidence of the rows given whole so far.
    [[nodiscard]] const order_evidence &evidence() const { return evidence_; }

private:
    void weigh(const unsigned char *row, const unsigned char *above);

    std::size_t samples_;    // a row's
    std::size_t row_bytes_;  // 2 * samples_
    std::uint32_t planes_;
    sample maxval_;
    order_evidence evidence_;
    std::vector<unsigned char> rows_;   // the two rows below, once bytes come
    unsigned char *above_ = nullptr;    // the last row weighed, once any is
    unsigned char *partial_ = nullptr;  // the start of a row split between runs
    std::size_t partial_size_ = 0;
    bool has_above_ = false;
};

// Reads the rows of the image that are left, doing nothing with them.
void read_rest(stream_desc &in);

// weigh_rows, then read_rest: the whole image is read, so that a broken one
// fails.
order_evidence read_evidence(stream_desc &in);

// The verdict on an image: samples of one byte have no order to fix.
verdict verdict_on(const stream_desc &in, const order_evidence &evidence);

}  // namespace sampflip::guess

#endif
