// Fixing what a path names: a file, or with -r every image in a folder.
#ifndef SAMPFLIP_FIX_WALK_H
#define SAMPFLIP_FIX_WALK_H

#include <string>
#include <string_view>

#include "fix_file.h"

namespace sampflip::fix {

// Whether `name` ends in .pam, .pgm, .ppm, .pbm or .pnm, in any case.
bool has_image_name(std::string_view name);

// Fixes what the command line names: a link there is followed, to a file or
// a folder. Returns false when anything failed.
bool fix_path(run &the_run, const std::string &operand, const settings &how);

}  // namespace sampflip::fix

#endif
