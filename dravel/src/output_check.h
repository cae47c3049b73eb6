// Standard output is flushed by the run time at exit, which reports nothing:
// the library takes over that last flush so that a failing write at the end
// of a run is not reported as success.
#ifndef DRAVEL_OUTPUT_CHECK_H
#define DRAVEL_OUTPUT_CHECK_H

namespace dravel {

// Arranges, once, for standard output to be flushed and checked at exit.
void check_standard_output_at_exit();

// Stops that check: the process is already exiting for another failure.
void skip_output_check();

}  // namespace dravel

#endif
