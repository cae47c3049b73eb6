/*
 * Moves a stdio stream to an absolute 64-bit byte offset through each platform's wide seek call.
 */
#include "file_offsets.h"

#include <cerrno>

#include "fix_failure.h"

namespace sampflip::fix {

void seek_to(std::FILE *file, std::uint64_t offset) {
#ifdef _WIN32
    const int result = _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
    const int result = fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
    // errno is passed straight away, before another call can change it.
    if (result != 0) fail_with_errno("cannot move within the file", errno);
}

}  // namespace sampflip::fix
