// Runs ImageMagick, an independent reader and writer of the same formats, to
// make test inputs and to read the program's outputs back.
#ifndef SAMPFLIP_TESTS_IMAGEMAGICK_H
#define SAMPFLIP_TESTS_IMAGEMAGICK_H

#include <optional>
#include <string>

namespace imagemagick {

// The commands that start ImageMagick's converter and identifier: `magick`
// and `magick identify` (version 7), or `convert` and `identify` (version 6).
struct commands {
    std::string convert;
    std::string identify;
};

// Nothing when neither `magick` nor `convert` is on the PATH.
std::optional<commands> find();

// Runs a shell command and returns its standard output; throws when the
// command fails.
std::string capture(const std::string &shell_command);

}  // namespace imagemagick

#endif
