// flat2ged with the direct writing of lines and the name and date forms
// of the usual shapes turned off: every line is converted by filling a
// copy of its type's template with the general steps, pruning it and
// writing it.  Built as tests/tree/flat2ged, so that its messages name
// the program as the real one does; tests/scripts/f2g_direct_paths.sh
// runs both on the same cases and compares every result.
#include <cstdlib>

#include "flat2ged.h"

int main(int argc, char *argv[])
{
    f2gDirectWrites = false;
    f2gFastForms = false;
    f2g_reset_state();
    ged_set_error_handler(my_ged_error);
    exit(f2g_run(argc, argv));
}
