/*
 * Fills a row from pnm_allocpamrow with the next row of the image: a plain row is parsed into the
 * samples, a raw row is taken as raster bytes and decoded. row[0] addresses every sample, as they
 * lie contiguous after the pointers.
 */
#include "dravel.h"
#include "failure.h"
#include "input.h"
#include "plain_codec.h"
#include "raw_codec.h"
#include "row_layout.h"

using namespace dravel;

void pnm_readpamrow(stream_desc *desc, tuple *row) {
    // next_row counts from 0: with 48 rows, a read at next_row 48 names row 49.
    if (desc->next_row >= desc->rows)
        fail("cannot read row %llu: the image has %s", static_cast<unsigned long long>(desc->next_row) + 1,
             counted(desc->rows, "row").c_str());
    const auto layout = layout_of(*desc);  // the row exists, so its layout does
    if (is_plain(desc->format)) {
        read_plain_row(*desc, row[0], layout->samples);
    } else {
        const unsigned char *raster = take_row_bytes(*desc, layout->raster_bytes);
        if (is_bitmap(desc->format))
            decode_bits(raster, layout->samples, row[0]);
        else
            decode_samples(raster, layout->samples, desc->sample_bytes, row[0]);
    }
    // Advanced only after the row is decoded; the last row ends the image.
    if (++desc->next_row == desc->rows) end_image(*desc);
}
