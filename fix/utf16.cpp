/*
 * Converts between 16-bit units and UTF-8 bytes in both directions. utf8_of joins a high surrogate
 * and the low one right after it into one code point; every other unit, a lone surrogate included,
 * becomes its own sequence of one to three bytes. utf16_of decodes with decode and splits points
 * above 0xFFFF back into a pair. decode accepts the three-byte form of a surrogate, so a lone
 * surrogate comes back as the same unit, while each byte it cannot decode becomes one U+FFFD.
 */
#include "utf16.h"

namespace sampflip::fix {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf8(std::string &bytes, char32_t point) {
    const auto byte = [&bytes](char32_t value) { bytes += static_cast<char>(value); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xC0 | (point >> 6));
        byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        byte(0xE0 | (point >> 12));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    } else {
        byte(0xF0 | (point >> 18));
        byte(0x80 | ((point >> 12) & 0x3F));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    }
}

// The code point that starts at `bytes[at]`, and how many bytes it takes;
// U+FFFD for one byte that is no such start.
char32_t decode(std::string_view bytes, std::size_t at, std::size_t &length) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t needed = 0;
    char32_t point = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        needed = 1, point = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        needed = 2, point = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        needed = 3, point = lead & 0x07, least = 0x10000;
    } else {
        return replacement;
    }
    // The bytes left include the lead, so a lead needing one more byte fails when one byte is
    // left: "cut \xC4" at 4 has 5 - 4 = 1 <= 1.
    if (bytes.size() - at <= needed) return replacement;
    for (std::size_t i = 1; i <= needed; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) return replacement;
        point = (point << 6) | (next & 0x3F);
    }
    // Rejects overlong forms: "\xC0\xAF" decodes to 0x2F, below 0x80, so only \xC0 is consumed,
    // and \xAF then fails alone, giving two U+FFFD.
    if (point < least || point > 0x10FFFF) return replacement;
    length = needed + 1;
    return point;
}

}  // namespace

std::string utf8_of(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size());
    for (std::size_t at = 0; at < units.size(); ++at) {
        const char32_t unit = units[at];
        if (is_high_surrogate(unit) && at + 1 < units.size() && is_low_surrogate(units[at + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(bytes, 0x10000 + ((unit - 0xD800) << 10) + (units[at + 1] - 0xDC00));
            ++at;
        } else {
            append_utf8(bytes, unit);  // a lone surrogate too, as three bytes
        }
    }
    return bytes;
}

std::u16string utf16_of(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 0;
        const char32_t point = decode(bytes, at, length);
        at += length;
        if (point < 0x10000) {
            units += static_cast<char16_t>(point);
        } else {
            // Splits 0x1F600 back: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200
            // gives DE00.
            units += static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        }
    }
    return units;
}

}  // namespace sampflip::fix
