// The words every command-line tool answers, and how the program is run.
#ifndef DRAVEL_USAGE_H
#define DRAVEL_USAGE_H

#include <string>

namespace dravel {

// Prints the help or the version on standard output and exits with status 0
// when an argument before any "--" is "--help" or "--version"; the first of
// the two wins. Every other argument is left alone, but remembered as given.
void answer_help_and_version(int argc, char **argv);

// Whether the program was started with arguments: it ignores them, which
// someone who named a file needs to hear when the input turns out empty.
bool arguments_were_given();

// How the program is run: "<program> < input > output", or the arguments
// that pm_set_usage gave.
std::string synopsis();

// What to do instead when standard output is the input's own file: for a
// program whose output is the image it read, converted, a file to rename
// over the input; for any other, just somewhere else.
const char *same_file_advice();

}  // namespace dravel

#endif
