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

// Reads the rows of the image whose header pnm_readpaminit read into `in`,
// and weighs them: their pairs until those settle the verdict (pairs_settled),
// then their samples alone until those settle too (samples_settled). It stops
// reading where no row left could change the verdict or any figure of the
// evidence, whose samples count the rows left all the same; `in.next_row`
// says where. Samples of one byte have no order to weigh: none is read.
order_evidence weigh_rows(stream_desc &in);

// Reads the rows of the image that are left, doing nothing with them.
void read_rest(stream_desc &in);

// weigh_rows, then read_rest: the whole image is read, so that a broken one
// fails.
order_evidence read_evidence(stream_desc &in);

// The verdict on an image: samples of one byte have no order to fix.
verdict verdict_on(const stream_desc &in, const order_evidence &evidence);

}  // namespace sampflip::guess

#endif
