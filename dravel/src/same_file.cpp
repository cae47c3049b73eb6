#include "same_file.h"

#include <cstdio>

#if __has_include(<unistd.h>) && !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define DRAVEL_HAS_INODES 1
#endif

namespace dravel {

bool output_overwrites_the_input() {
#ifdef DRAVEL_HAS_INODES
    struct stat in {};
    struct stat out {};
    if (fstat(fileno(stdin), &in) != 0 || fstat(fileno(stdout), &out) != 0) return false;
    if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
    const int flags = fcntl(fileno(stdout), F_GETFL);
    return flags != -1 && (flags & O_APPEND) == 0;
#else
    // Windows gives no file identity through the C run time's stat.
    return false;
#endif
}

}  // namespace dravel
