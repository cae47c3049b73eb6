// file_offsets.h with fseeko, whose off_t is 64 bits wide.
#include <cerrno>
#include <cstdio>

#include "file_offsets.h"
#include "fix_failure.h"

namespace sampflip::fix {

void seek_to(std::FILE *file, std::uint64_t offset) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) fail_with_errno("cannot move within the file", errno);
}

}  // namespace sampflip::fix
