// The UTF-8 names of utf16.h in the wchar_t strings of the Windows API, 16
// bits there.
#ifndef SAMPFLIP_FIX_SYSTEM_WINDOWS_WIDE_H
#define SAMPFLIP_FIX_SYSTEM_WINDOWS_WIDE_H

#include <string>
#include <string_view>

#include "utf16.h"

namespace sampflip::fix {

inline std::wstring wide_of(std::string_view bytes) {
    const std::u16string units = utf16_of(bytes);
    return {units.begin(), units.end()};
}
inline std::string utf8_of(std::wstring_view units) { return utf8_of(std::u16string(units.begin(), units.end())); }

}  // namespace sampflip::fix

#endif
