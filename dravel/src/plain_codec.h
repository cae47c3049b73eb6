// Rows of the plain formats: samples as decimal text, PBM pixels as digits.
#ifndef DRAVEL_PLAIN_CODEC_H
#define DRAVEL_PLAIN_CODEC_H

#include <cstddef>

#include "dravel.h"

namespace dravel {

// Reads the next row; `desc.next_row` is the row's index.
void read_plain_row(stream_desc &desc, sample *samples, std::size_t count);

// Writes one row as lines of at most 70 characters.
void write_plain_row(stream_desc &desc, const sample *samples, std::size_t count);

}  // namespace dravel

#endif
