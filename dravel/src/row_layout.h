// A row is one block: the tuple pointers, then the samples of all tuples,
// then the raster bytes of the row as the stream holds them, where rows are
// decoded from and encoded to.
#ifndef DRAVEL_ROW_LAYOUT_H
#define DRAVEL_ROW_LAYOUT_H

#include <cstddef>
#include <optional>

#include "dravel.h"

namespace dravel {

struct row_layout {
    std::size_t samples;       // cols * planes
    std::size_t raster_bytes;  // of one row in a raw stream; 0 in a plain one
    std::size_t block_bytes;   // of the whole block
};

// The layout of a row for `desc`, or nullopt when a size overflows.
std::optional<row_layout> layout_of(const stream_desc &desc);

bool is_plain(stream_format format);
bool is_bitmap(stream_format format);

// The row's raster bytes; `layout` is the layout of the row's description.
inline unsigned char *raster_of(tuple *row, const row_layout &layout) {
    return reinterpret_cast<unsigned char *>(row[0] + layout.samples);
}

}  // namespace dravel

#endif
