// Buffers that the kernel copies file pages into, or out of, at an address
// that lies in its page as the file offset lies in its own: the kernel's
// copy then runs between mutually aligned ranges, which this processor's
// `rep movsb` takes at several times the speed of misaligned ones.
#ifndef SAMPFLIP_FIX_PAGE_ALIGNED_H
#define SAMPFLIP_FIX_PAGE_ALIGNED_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sampflip::fix {

inline constexpr std::size_t page_size = 4096;

// The start of a page within `buffer`, grown to hold `size` bytes after it.
inline unsigned char *page_aligned(std::vector<unsigned char> &buffer, std::size_t size) {
    if (buffer.size() < size + page_size) buffer.resize(size + page_size);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return buffer.data() + (page_size - address % page_size) % page_size;
}

}  // namespace sampflip::fix

#endif
