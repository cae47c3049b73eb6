// Image bytes must cross the standard streams untranslated. Where the C run
// time distinguishes text from binary streams, switch the standard streams,
// and every stream opened later, to binary before main runs. This file is
// linked into the program directly, never through a static library, so the
// initializer below is always part of the executable.
#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace {

struct binary_standard_streams {
    binary_standard_streams() {
#ifdef __MINGW32__
        // MinGW links against msvcrt.dll, which has the variable but not the
        // _set_fmode function.
        _fmode = _O_BINARY;
#else
        _set_fmode(_O_BINARY);
#endif
        _setmode(_fileno(stdin), _O_BINARY);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
};

const binary_standard_streams binary_mode;

}  // namespace
#endif
