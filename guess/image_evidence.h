// Reads one image's rows and weighs what they say about its byte order: the
// loop that sampflip-guess and sampflip-fix share.
#ifndef SAMPFLIP_GUESS_IMAGE_EVIDENCE_H
#define SAMPFLIP_GUESS_IMAGE_EVIDENCE_H

#include <functional>
#include <memory>
#include <optional>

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

// Given the evidence of the first rows, whose pairs settled an image's
// verdict, and their number, whether the bands of rows after them agree
// (band_start, band_agrees): said by a reader that can read those rows at
// will, as sampflip-fix can from a file; nullopt where they can only be
// weighed as they come.
using band_look_ahead = std::function<std::optional<bool>(const order_evidence &lead, std::uint32_t settled_rows)>;

// Reads the rows of the image whose header pnm_readpaminit read into `in`,
// and weighs them: their pairs until those settle the verdict (pairs_settled)
// and the bands after them agree, then their samples alone until those settle
// too (samples_settled). Where `look_ahead` tells that the bands agree, it
// stops reading where no row left could change the verdict or any figure of
// the evidence, whose samples count the rows left all the same; `in.next_row`
// says where. Where it cannot tell, every row is read and weighed, the bands
// as they come, and the evidence is that of the first rows if they agree,
// else of the whole. Where they disagree, the whole image is weighed.
// Samples of one byte have no order to weigh: none is read.
order_evidence weigh_rows(stream_desc &in, const band_look_ahead &look_ahead = {});

// The look-ahead of a reader that can get any row of the image: whether every
// band after the first `settled_rows` rows agrees with `lead`, the evidence of
// those rows. `row_at(r, samples)` puts the samples of row r where
// pnm_allocpamrow's row would hold them, or returns false when it cannot, as
// where the file is cut short: then the bands do not agree, and the whole
// image is read and weighed, so that the library says what is wrong.
using row_source = std::function<bool(std::uint32_t r, sample *samples)>;
bool bands_agree(const order_evidence &lead, std::uint32_t settled_rows, const stream_desc &in,
                 const row_source &row_at);

// Reads the rows of the image that are left, doing nothing with them.
void read_rest(stream_desc &in);

// weigh_rows, then read_rest: the whole image is read, so that a broken one
// fails.
order_evidence read_evidence(stream_desc &in);

// The verdict on an image: samples of one byte have no order to fix.
verdict verdict_on(const stream_desc &in, const order_evidence &evidence);

}  // namespace sampflip::guess

#endif
