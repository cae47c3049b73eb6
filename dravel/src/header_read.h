// Header parsers for the two header syntaxes of the family.
#ifndef DRAVEL_HEADER_READ_H
#define DRAVEL_HEADER_READ_H

#include "dravel.h"

namespace dravel {

// Each reads the rest of a header whose magic number has been read and sets
// the image fields of `desc`; the stream is left at the first raster byte.
void read_pam_header(stream_desc &desc);
void read_pnm_header(stream_desc &desc);

}  // namespace dravel

#endif
