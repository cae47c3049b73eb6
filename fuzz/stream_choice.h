// The streams a run of the descriptor target uses, chosen by its input's
// first byte, so that the fuzzer steers them as it steers the image.
#ifndef SAMPFLIP_FUZZ_STREAM_CHOICE_H
#define SAMPFLIP_FUZZ_STREAM_CHOICE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

enum class input_kind { regular_file, pipe };

// What stdio holds of the input when the library first reads the stream.
enum class stdio_state {
    untouched,
    peeked,             // a getc given back with ungetc: stdio's buffer holds what it read ahead
    peeked_small,       // the same through a buffer of `grain` bytes (none for grain 0)
    pushed_back_first,  // the first byte read from the descriptor, then pushed back with ungetc
};

struct stream_choice {
    input_kind input = input_kind::regular_file;
    stdio_state before = stdio_state::untouched;
    std::size_t grain = 0;  // bytes a write into a pipe (0: all at once, before any read)
    bool preamble = false;  // the caller writes a line through stdio before the image
};

struct chosen_streams {
    stream_choice choice;
    const std::uint8_t *image;
    std::size_t size;
};

// An input that starts with 'P' is an image as it stands, read from a
// regular file that stdio has not touched, as `sampflip < file` reads it:
// every seed and regression input replays so. Any other first byte chooses
// the streams and the image follows it; its bits, from the lowest: a pipe,
// two for the stdio state, three for the grain, one for the preamble.
chosen_streams choose_streams(const std::uint8_t *data, std::size_t size);

// The bytes from this one up choose every choice once each (the top bit is
// ignored, so that a choice need never be 'P').
inline constexpr unsigned first_choice_byte = 0x80;
inline constexpr unsigned choice_count = 128;

// For messages: "a pipe fed 3 bytes a write, peeked by stdio, ...".
std::string describe(const stream_choice &choice);

}  // namespace fuzz

#endif
