// 64-bit positions in a stdio stream, whatever the platform's long.
#ifndef SAMPFLIP_FIX_FILE_OFFSETS_H
#define SAMPFLIP_FIX_FILE_OFFSETS_H

#include <cstdint>
#include <cstdio>

namespace sampflip::fix {

// Fails with the system's reason.
void seek_to(std::FILE *file, std::uint64_t offset);

}  // namespace sampflip::fix

#endif
