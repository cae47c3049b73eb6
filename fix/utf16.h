// Names between Windows and the rest of the program. Windows names are
// sequences of 16-bit units that need not be valid UTF-16; the program keeps
// them as UTF-8 (WTF-8 for a surrogate without its pair), so that every name
// that a folder lists comes back to the very same units.
#ifndef SAMPFLIP_FIX_UTF16_H
#define SAMPFLIP_FIX_UTF16_H

#include <string>
#include <string_view>

namespace sampflip::fix {

std::string utf8_of(std::u16string_view units);

// The inverse of utf8_of. A byte that starts no sequence it could have
// written stands for U+FFFD.
std::u16string utf16_of(std::string_view bytes);

}  // namespace sampflip::fix

#endif
