// The second pass over a file with images to flip: writes its new bytes.
#ifndef SAMPFLIP_FIX_REWRITE_H
#define SAMPFLIP_FIX_REWRITE_H

#include <cstdio>

#include "image_plan.h"

namespace sampflip::fix {

// Writes to `out` every byte of `in` as it stands, but for the samples of
// the images that `plan` flips: their bytes are swapped by the filter's row
// swap, and a plain raster is written anew as sampflip writes one. Headers,
// the images kept or left unsure, and whatever lies between and after the
// images, pass byte for byte. Returns the number of bytes written.
std::uint64_t write_fixed(std::FILE *in, const file_plan &plan, std::FILE *out);

}  // namespace sampflip::fix

#endif
