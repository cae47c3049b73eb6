// Whether the next row of the image being read is already waiting in its
// input, so that reading it cannot block.
#ifndef DRAVEL_READ_AHEAD_H
#define DRAVEL_READ_AHEAD_H

#include <cstddef>

#include "dravel.h"

namespace dravel {

// Records, after a row of `desc` has been read, what its next row needs:
// `row_bytes`, the raw size of every row of the image.
void note_row_read(const stream_desc &desc, std::size_t row_bytes);

// True only when the operating system holds at least the bytes of the next
// raw row of the last image read. False whenever that cannot be told.
bool next_input_row_waiting();

}  // namespace dravel

#endif
