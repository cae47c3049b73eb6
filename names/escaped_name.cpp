#include "escaped_name.h"

#include <cstddef>
#include <cstdio>

namespace sampflip::names {
namespace {

// The length of the well-formed UTF-8 sequence that starts `bytes`, or 0
// when its first byte starts none: a continuation byte, a lead byte that no
// encoder writes (C0, C1, F5 to FF), a sequence cut short, an overlong form,
// a surrogate (U+D800 to U+DFFF, which WTF-8 writes) or a code point past
// U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) second_low = 0xa0;   // overlong below U+0800
        if (lead == 0xed) second_high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) second_low = 0x90;   // overlong below U+10000
        if (lead == 0xf4) second_high = 0x8f;  // past U+10FFFF
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < second_low || at(1) > second_high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((at(i) & 0xc0) != 0x80) return 0;
    return length;
}

void append_hex_escape(std::string &text, unsigned char byte) {
    char escape[5];
    (void)std::snprintf(escape, sizeof escape, "\\x%02X", byte);  // always fits
    text += escape;
}

}  // namespace

std::string escaped(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // Each byte of a sequence that is not well formed on its own, so
            // that the valid sequence after it shows as written.
            const std::size_t length = utf8_sequence_length(name.substr(i));
            if (length == 0) {
                append_hex_escape(text, byte);
                ++i;
            } else {
                text += name.substr(i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
#ifndef _WIN32
            // Windows names hold none: there it only ever separates names.
            case '\\': text += "\\\\"; break;
#endif
            case '\t': text += "\\t"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7f)
                    append_hex_escape(text, byte);
                else
                    text += c;
        }
        ++i;
    }
    return text;
}

std::string shown_in_message(std::string_view name) {
    std::string text = escaped(name);
    if (!text.empty() && text.front() != ' ' && text.back() != ' ' && text.front() != '\'') return text;
    std::string within = "'";
    for (const char c : text) within += c == '\'' ? std::string("\\'") : std::string(1, c);
    return within + "'";
}

}  // namespace sampflip::names
