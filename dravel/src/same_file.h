// `program < file > file`: the shell empties the file for the output before
// the program starts, so the input is lost before it is read.
#ifndef DRAVEL_SAME_FILE_H
#define DRAVEL_SAME_FILE_H

namespace dravel {

// Whether standard input and standard output are one regular file, opened
// for the output without appending, as `> file` does. `>> file` appends and
// empties nothing, so reading and appending to one file is left alone.
bool output_truncated_the_input();

}  // namespace dravel

#endif
