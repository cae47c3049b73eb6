// Large buffers for the standard streams, which carry whole images through
// pipelines.
#ifndef DRAVEL_STANDARD_BUFFERS_H
#define DRAVEL_STANDARD_BUFFERS_H

#include <cstdio>

namespace dravel {

// Gives stdin or stdout a large buffer, so that rows cross the process
// boundary in few system calls. Leaves every other stream, a terminal, and a
// stream already read from or written to as it is.
void enlarge_standard_buffer(std::FILE *file);

}  // namespace dravel

#endif
