// Reads one image's rows and weighs what they say about its byte order: the
// loop that sampflip-guess and sampflip-fix share.
#ifndef SAMPFLIP_GUESS_IMAGE_EVIDENCE_H
#define SAMPFLIP_GUESS_IMAGE_EVIDENCE_H

#include <memory>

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
// and returns the evidence of its samples: none when they take one byte, but
// the whole image is read all the same, so that a broken one fails. Its rows
// are released however the library leaves, return or throw.
order_evidence read_evidence(stream_desc &in);

// The verdict on an image: samples of one byte have no order to fix.
verdict verdict_on(const stream_desc &in, const order_evidence &evidence);

}  // namespace sampflip::guess

#endif
