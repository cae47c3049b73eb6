// The words every command-line tool answers, and how the program is run.
#ifndef DRAVEL_USAGE_H
#define DRAVEL_USAGE_H

#include <string>
#include <string_view>
#include <vector>

namespace dravel {

// Prints the help or the version on standard output and exits with status 0
// when an argument before any "--" names --help or --version, whole or
// abbreviated; the first of the two wins. Every other argument is left alone, but remembered as given.
void answer_help_and_version(int argc, char **argv);

// Whether the program was started with arguments that it ignores, which
// someone who named a file needs to hear when the input turns out empty.
bool arguments_were_given();

// The arguments the program was started with, but for a first "--": the
// names someone may have meant it to read. None for a program that reads
// them.
std::vector<std::string_view> given_arguments();

// `word` as a shell takes it back: bare when no character needs quoting, in
// single quotes otherwise, so that an empty word or one with spaces at its
// ends shows. A word with a control character, which would break a message's
// line, is escaped instead, as quoted() escapes it.
std::string shell_word(std::string_view word);

// How the program is run on the file `input`: "sampflip < sky.pgm > out.pgm",
// the output named after the input's extension; no output for a program
// whose output is no image.
std::string run_on(std::string_view input);

// How the program is run: "<program> < input > output", or the arguments
// that pm_set_usage gave.
std::string synopsis();

// What to do instead when standard output is the input's own file: for a
// program whose output is the image it read, converted, a file to rename
// over the input; for any other, just somewhere else.
const char *same_file_advice();

}  // namespace dravel

#endif
