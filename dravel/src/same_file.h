// `program < file > file` and `program < file 1<>file`: standard output is the
// file the image is read from. The first empties the file before the program
// starts; the second would write the output over the image as it is read.
#ifndef DRAVEL_SAME_FILE_H
#define DRAVEL_SAME_FILE_H

namespace dravel {

// Whether standard input and standard output are one regular file, opened
// for the output without appending, as `> file` and `1<> file` do. `>> file`
// appends, past the end of the image, so reading and appending to one file
// is left alone.
bool output_overwrites_the_input();

}  // namespace dravel

#endif
