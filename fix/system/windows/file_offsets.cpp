// file_offsets.h with _fseeki64: Windows' long, which fseek takes, is 32 bits
// wide.
#include <cerrno>
#include <cstdio>

#include "file_offsets.h"
#include "fix_failure.h"

namespace sampflip::fix {

void seek_to(std::FILE *file, std::uint64_t offset) {
    if (_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) != 0)
        fail_with_errno("cannot move within the file", errno);
}

}  // namespace sampflip::fix
