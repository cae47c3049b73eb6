// open_window_stream where the C library has no fopencookie: the library
// reads images through the file's own stream.
#include "system/image_io.h"

namespace sampflip::fix::system {

std::FILE *open_window_stream(file_window & /*window*/, std::unique_ptr<char[]> & /*buffer*/) { return nullptr; }

}  // namespace sampflip::fix::system
