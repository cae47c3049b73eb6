#include "byte_sink.h"
#include "dravel.h"
#include "failure.h"
#include "output.h"
#include "plain_codec.h"
#include "raw_codec.h"
#include "row_layout.h"

using namespace dravel;

void pnm_writepamrow(stream_desc *desc, tuple *row) {
    if (desc->next_row >= desc->rows)
        fail("cannot write row %llu: the image has %s", static_cast<unsigned long long>(desc->next_row) + 1,
             counted(desc->rows, "row").c_str());
    const auto layout = layout_of(*desc);  // the row exists, so its layout does
    byte_sink &sink = byte_sink::of(desc->stream);
    if (is_plain(desc->format)) {
        write_plain_row(*desc, row[0], layout->samples);
    } else {
        // Encoded straight into the sink when it has room; the bytes of a row
        // that fails are never committed.
        unsigned char *room = sink.room(layout->raster_bytes);
        unsigned char *bytes = room != nullptr ? room : raster_of(row, *layout);
        const std::size_t encoded = is_bitmap(desc->format)
                                        ? encode_bits(row[0], layout->samples, bytes)
                                        : encode_samples(row[0], layout->samples, desc->sample_bytes, bytes);
        if (encoded != layout->samples) unwritable_sample(*desc, encoded, row[0][encoded]);
        if (room != nullptr) {
            sink.commit(layout->raster_bytes);
            desc->offset += layout->raster_bytes;
        } else {
            write_bytes(*desc, bytes, layout->raster_bytes);
        }
    }
    sink.end_row(desc->next_row);
    // Rows gather in the sink until it is full, the image ends, or the input
    // is about to be read in a way that could wait.
    if (desc->next_row + 1 == desc->rows) sink.flush();
    ++desc->next_row;
}
