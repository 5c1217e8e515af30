/*
 * fuzz_g2f_common.h: running ged2flat inside a harness.
 *
 * The program's main runs whole (argument parsing, opening, the run,
 * closing); its exit lands back here through fuzz_exit.  Afterwards the
 * harness closes what the program left open and releases its pools
 * (fz::end_input); the program's own reset at the start of main brings
 * its state back for the next input.
 */
#ifndef FUZZ_G2F_COMMON_H
#define FUZZ_G2F_COMMON_H

#include "fuzz_support.h"
#include "g2f_state.h"

int ged2flat_main(int argc, char **argv);

namespace fz {

/* Runs ged2flat on in.ged and def.txt of the scratch folder, with the
 * given option (none: without one); returns the exit status. */
inline int run_ged2flat(const char *option) {
    char prog[] = "ged2flat", in[] = "in.ged", def[] = "def.txt";
    char opt[64];
    char *argv[5];
    int argc = 0;
    argv[argc++] = prog;
    if (option != nullptr) {
        std::snprintf(opt, sizeof opt, "%s", option);
        argv[argc++] = opt;
    }
    argv[argc++] = in;
    argv[argc++] = def;
    argv[argc] = nullptr;
    int status = 0;
    run_program(ged2flat_main, argc, argv, &status);
    end_input();
    reset_ged2flat_state();
    return status;
}

} // namespace fz

#endif /* FUZZ_G2F_COMMON_H */
