// What the program knows of a file from a look at it (lstat, fstat, or on
// Windows its handle's information): what it is, which file it is, and what
// tells whether it changed.
#ifndef SAMPFLIP_FIX_SYSTEM_FILE_STATE_H
#define SAMPFLIP_FIX_SYSTEM_FILE_STATE_H

#include <cstdint>

namespace sampflip::fix {

enum class file_kind { regular, directory, symbolic_link, other };

// What tells whether a file is still the one that was read.
struct file_state {
    file_kind kind = file_kind::other;
    const char *kind_name = "";  // "a FIFO", "a folder", ..., for messages
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::int64_t accessed_ns = 0;  // kept by -k, never compared: a read moves it
    // Whether the times fit nanoseconds in 64 bits (1677 to 2262); where one
    // does not, it is held at the nearest end, which -k must not give a copy.
    bool times_exact = true;
    std::uint64_t links = 1;
    // POSIX: what a new copy takes from the file. A change to them moves
    // the change time, so a copy never takes stale ones into place.
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

[[nodiscard]] bool same_file(const file_state &a, const file_state &b);
// The same file, not written to since: size and both time stamps.
[[nodiscard]] bool unchanged(const file_state &before, const file_state &after);

}  // namespace sampflip::fix

#endif
