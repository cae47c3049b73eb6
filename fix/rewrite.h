// The second pass over a file with images to flip: writes its new bytes.
#ifndef SAMPFLIP_FIX_REWRITE_H
#define SAMPFLIP_FIX_REWRITE_H

#include <cstdio>

#include "file_window.h"
#include "image_plan.h"

namespace sampflip::fix {

// Writes to `out` every byte of the window's file as it stands, but for the
// samples of the images that `plan` flips: a raw raster has the bytes of each
// sample swapped where it lies, and a plain raster is written anew from its
// first sample on as sampflip writes one. Headers, comments before the first
// sample included, the images kept or left unsure, and whatever lies between
// and after the images, pass byte for byte. The images to flip are where the
// plan found them, or where a new walk over the file finds them when the
// plan did not keep that. Fails when the file no longer holds them: it ends
// early, or the walk finds other images than the plan's. `out` must not have
// been used yet. Returns the number of bytes written.
std::uint64_t write_fixed(file_window &in, const file_plan &plan, std::FILE *out);

}  // namespace sampflip::fix

#endif
