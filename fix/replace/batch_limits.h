// How many files, bytes and lines a batch may hold before it goes to the
// disk, and how many copies the limit on open files leaves room for.
#ifndef SAMPFLIP_FIX_REPLACE_BATCH_LIMITS_H
#define SAMPFLIP_FIX_REPLACE_BATCH_LIMITS_H

#include <cstddef>
#include <cstdint>

namespace sampflip::fix::replace {

// The copies that may wait together, and the size of the record of those a
// signal removes.
inline constexpr std::size_t most_copies = 1024;
// The bytes the batch's copies may hold before they go to the disk together:
// enough that a flush costs little for each file, few enough that a run
// stopped by a signal throws little away.
inline constexpr std::uint64_t most_bytes = std::uint64_t{64} << 20;
// The lines held behind the batch, kept files' included: a run shows its
// progress in steps of at most this many files.
inline constexpr std::size_t most_lines = 4096;

// Three descriptors for each copy waiting (it, its original and its folder)
// and two for each in place, whose rename waits for the next batch's flush
// (it and its folder): a folder is shared only by the copies made in it, and
// an archive of one image per folder shares none. Room besides for the
// folders being walked and the standard descriptors.
inline constexpr std::uint64_t descriptors_kept_free = 32;
inline constexpr std::uint64_t descriptors_each = 5;
// The limit on open files that a process raises its own to, where it may.
inline constexpr std::uint64_t open_files_wanted = descriptors_kept_free + descriptors_each * most_copies;

// The copies that may wait together where `open_files` may be open.
[[nodiscard]] constexpr std::size_t copies_within(std::uint64_t open_files) {
    if (open_files <= descriptors_kept_free + descriptors_each) return 1;
    const std::uint64_t room = (open_files - descriptors_kept_free) / descriptors_each;
    return room < most_copies ? static_cast<std::size_t>(room) : most_copies;
}

}  // namespace sampflip::fix::replace

#endif
