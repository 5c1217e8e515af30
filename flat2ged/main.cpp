/*
 * main.cpp: the entry of flat2ged: the state at its start-up values, the
 * error handler installed, then the run (driver.cpp), whose status is the
 * exit status.  The program ends only through exit(), here and in
 * my_ged_error().
 */
#include <cstdlib>

#include "flat2ged.h"

int main(int argc, char *argv[])
{
    f2g_reset_state();
    ged_set_error_handler(my_ged_error);
    exit(f2g_run(argc, argv));
}
