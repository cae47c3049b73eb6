// What an input header may make the library allocate: no more than the input
// shows it can fill. A header is a claim; a tiny stream must not commit
// gigabytes before it turns out to be truncated.
#ifndef DRAVEL_INPUT_BOUNDS_H
#define DRAVEL_INPUT_BOUNDS_H

#include <cstddef>

#include "dravel.h"
#include "row_layout.h"

namespace dravel {

// Rows whose block is at most this size are laid out at once. Larger ones
// only once the input holds the first row to be read into them.
inline constexpr std::size_t unproven_row_limit = std::size_t{1} << 20;

// Fails when `desc`, whose header has just been read, declares more raster
// than the rest of its input holds, where that is known (a regular file), or
// declares no rows and a row over the limit, which no input can back.
void check_raster_fits_input(stream_desc &desc);

// Fails unless a row of `layout` may be laid out for `desc`: small rows
// always may; a larger row of an input being read only once the input holds
// the bytes of the next row (at least the fewest a plain row can take).
void check_row_is_backed(const stream_desc &desc, const row_layout &layout);

}  // namespace dravel

#endif
