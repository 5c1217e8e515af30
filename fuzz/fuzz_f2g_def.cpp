/*
 * fuzz_f2g_def: flat2ged with an arbitrary definition against a fixed
 * flat file.
 *
 * The input is the definition file.  Every input file it names opens the
 * fixed flat file below (names beginning with "x" or "X" stay unopenable,
 * so that error path is reached too); the GEDCOM output goes to a scratch
 * file.  The whole program runs, main included; it may end with any exit
 * status, but never crash or overrun memory.
 */
#include "fuzz_f2g_common.h"

namespace {

/* Lines for tab, comma, bar and fixed layouts; a CR LF line, a bare LF
 * line, one without a line end at the end of the file. */
const char FLAT[] =
    "Smith\tJohn\t12/25/1990\tM\r\n"
    "I12,Doe/Jane/Q,25.12.1990,F,x\n"
    "@I3@|Brown,Bob|1 2 1950|extra|more\n"
    "00042Smithfield 1900.01.31 tail     and more text to the end\r\n"
    "a\tb\n"
    "\t\t\t\t\n"
    "AB   C    D         E\n"
    "last line without end";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    fz::add_known_file("def.txt");
    fz::add_known_file("data.txt");
    fz::set_read_fallback("data.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto once = [&]() {
        fz::begin_input();
        fz::write_file("data.txt", FLAT, sizeof FLAT - 1);
        fz::write_file("def.txt", data, size);
        return fz::run_flat2ged();
    };
    fz::run_checked(once, data, size);
    return 0;
}
