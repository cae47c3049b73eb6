// Whether a backup is its file as it was before a fix: a fix leaves every
// byte of a file as it was but for the samples of the images it flips, each
// of which has the two bytes of every sample swapped.
#ifndef SAMPFLIP_FIX_BACKUP_PROOF_H
#define SAMPFLIP_FIX_BACKUP_PROOF_H

#include <cstdint>
#include <string>

#include "file_window.h"

namespace sampflip::fix {

// Why the backup read through `backup` is not the file read through `file`
// as it was before a fix, as the end of a sentence ("image 2 differs");
// empty when it is. Both are walked image by image as the fix walks a
// file: each header, the bytes between images and after the last must be
// the same, and each raster the same or, for an image of 2-byte samples,
// every sample swapped; at least one must be swapped, and each swapped one
// must be one that a fix flips, judged in the backup. A raw raster is
// compared byte pair by byte pair; a plain one, which a fix writes anew,
// sample by sample. A file that does not read whole fails with the
// library's sentence; a backup that does not is no fix's.
std::string why_not_before_fix(file_window &file, std::uint64_t file_size, file_window &backup,
                               std::uint64_t backup_size);

}  // namespace sampflip::fix

#endif
