// windows.h as the Windows files include it: lean, and without its min and
// max macros, which would hide std::min and std::max.
#ifndef SAMPFLIP_FIX_SYSTEM_WINDOWS_WINDOWS_API_H
#define SAMPFLIP_FIX_SYSTEM_WINDOWS_WINDOWS_API_H

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif
