/*
 * Takes the program name from argv[0], answers help and version, and arms standard output's exit
 * check.
 */
#include "dravel.h"
#include "failure.h"
#include "output_check.h"
#include "usage.h"

void pnm_init(int *argc, char **argv) {
    if (argc != nullptr && *argc > 0 && argv != nullptr) {
        dravel::set_program_name(argv[0]);
        dravel::answer_help_and_version(*argc, argv);
    }
    dravel::check_standard_output_at_exit();
}
