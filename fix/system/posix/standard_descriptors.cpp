// The standard descriptors kept taken, so that no image, copy or folder
// opened later takes the number of one that was closed.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.h"

namespace sampflip::fix {

void keep_standard_descriptors_taken() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) continue;
        // Opened the other way round from its use, so that a read of standard
        // input or a write of the output fails as on a closed descriptor.
        // The lowest free number, so this one: those below it are taken.
        (void)open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    }
}

}  // namespace sampflip::fix
