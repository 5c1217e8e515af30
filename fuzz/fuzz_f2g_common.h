/*
 * fuzz_f2g_common.h: running flat2ged inside a harness.
 *
 * The program's main runs whole; its exit lands back here through
 * fuzz_exit.  The program's own reset then closes what it left open and
 * destroys its pools, and fz::end_input releases anything else.
 */
#ifndef FUZZ_F2G_COMMON_H
#define FUZZ_F2G_COMMON_H

#include "flat2ged.h"
#include "fuzz_support.h"

int flat2ged_main(int argc, char **argv);

namespace fz {

/* Runs flat2ged with the output out.ged and the definition def.txt of the
 * scratch folder; returns the exit status. */
inline int run_flat2ged() {
    char prog[] = "flat2ged", out[] = "out.ged", def[] = "def.txt";
    char *argv[] = {prog, out, def, nullptr};
    int status = 0;
    run_program(flat2ged_main, 3, argv, &status);
    f2g_reset_state();
    end_input();
    return status;
}

} // namespace fz

#endif /* FUZZ_F2G_COMMON_H */
