/*
 * Decodes the input's first byte into a stream_choice and words that choice as a phrase for
 * messages.
 */
#include "stream_choice.h"

#include <array>

namespace fuzz {
namespace {

// Splits at every offset of a header and across a plain sample's digits,
// within a row and at a page.
constexpr std::array<std::size_t, 8> grains = {0, 1, 2, 3, 5, 16, 255, 4096};

constexpr unsigned pipe_bit = 1;
constexpr unsigned state_shift = 1;
constexpr unsigned grain_shift = 3;
constexpr unsigned preamble_bit = 1 << 6;

}  // namespace

chosen_streams choose_streams(const std::uint8_t *data, std::size_t size) {
    // An empty input, or one starting with 'P', keeps the default choice and passes every byte on
    // as the image.
    if (size == 0 || data[0] == 'P') return {{}, data, size};
    // For 0x9B: bit 0 gives a pipe, bits 1-2 give 1 (peeked), bits 3-5 give 3 (grains[3], 3 bytes)
    // and bit 6 gives no preamble; bit 7 is unused.
    const unsigned bits = data[0];
    stream_choice choice;
    choice.input = (bits & pipe_bit) != 0 ? input_kind::pipe : input_kind::regular_file;
    // Values 0 to 3 map to the four states in declaration order.
    choice.before = static_cast<stdio_state>((bits >> state_shift) & 3);
    choice.grain = grains[(bits >> grain_shift) & 7];
    choice.preamble = (bits & preamble_bit) != 0;
    return {choice, data + 1, size - 1};
}

std::string describe(const stream_choice &choice) {
    std::string text;
    // The grain is named only for a pipe, or for a peek through a small buffer.
    if (choice.input == input_kind::regular_file)
        text = "a regular file";
    else if (choice.grain == 0)
        text = "a pipe filled at once";
    else
        text = "a pipe fed " + std::to_string(choice.grain) + " bytes a write";
    switch (choice.before) {
        case stdio_state::untouched: text += " untouched by stdio"; break;
        case stdio_state::peeked: text += " peeked by stdio"; break;
        case stdio_state::peeked_small:
            text += choice.grain == 0 ? " peeked by unbuffered stdio"
                                      : " peeked by stdio through " + std::to_string(choice.grain) + " bytes";
            break;
        case stdio_state::pushed_back_first: text += " with its first byte pushed back into stdio"; break;
    }
    if (choice.preamble) text += ", the output after a line the caller wrote through stdio";
    return text;
}

}  // namespace fuzz
