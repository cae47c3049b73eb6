#include <cstdio>

#include "dravel.h"
#include "failure.h"
#include "output.h"
#include "plain_codec.h"
#include "raw_codec.h"
#include "read_ahead.h"
#include "row_layout.h"

using namespace dravel;

void pnm_writepamrow(stream_desc *desc, tuple *row) {
    if (desc->next_row >= desc->rows)
        fail("cannot write another row: all %u rows of the image have been written", desc->rows);
    const auto layout = layout_of(*desc);  // the row exists, so its layout does
    if (is_plain(desc->format)) {
        write_plain_row(*desc, row[0], layout->samples);
    } else {
        unsigned char *raster = raster_of(row, *layout);
        const std::size_t encoded = is_bitmap(desc->format)
                                        ? encode_bits(row[0], layout->samples, raster)
                                        : encode_samples(row[0], layout->samples, desc->sample_bytes, raster);
        if (encoded != layout->samples) unwritable_sample(*desc, encoded, row[0][encoded]);
        write_bytes(*desc, raster, layout->raster_bytes, output_part::row);
    }
    // Rows may gather in the stream's buffer only while the next input row is
    // already waiting: the filter is then not idle, and the rows go out in
    // one system call instead of several. The last row always goes out.
    if (desc->next_row + 1 == desc->rows || !next_input_row_waiting()) flush_output(*desc, output_part::row);
    ++desc->next_row;
}
