/*
 * fuzz_support.h: machinery shared by the libFuzzer harnesses.
 *
 * One process runs millions of inputs, so every input must leave the
 * process as it found it.  The support code gives each input:
 * - a scratch folder (made once per process) for the files it reads and
 *   writes; no harness ever touches a path outside it;
 * - a heap installed with ged_set_heap that remembers every live block, so
 *   that pools abandoned by a program that "exited" half way are released;
 * - stream tracking for the program harnesses (fuzz_fopen, fuzz_fclose),
 *   so that streams left open by such a program are closed;
 * - the exit hook: a program compiled for a harness calls fuzz_exit
 *   instead of exit, which jumps back into the harness (run_program).
 * Library-wide state (curPool, the error handler, the handler registry)
 * is put back to its start-up value at the start of every input.
 */
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "gedcom.h"

namespace fz {

/* Once per process: makes the scratch folder, points stdin at /dev/null
 * (flat2ged prompts there) and stdout at a scratch file that each input
 * starts empty, and installs the tracking heap.  Every harness calls it
 * from LLVMFuzzerInitialize. */
void init_process();

/* Full path of name inside the scratch folder; valid until the next call
 * (two rotating buffers, so two results may be held at once). */
const char *scratch(const char *name);

/* Writes size bytes to the scratch file name (truncating it). */
void write_file(const char *name, const void *data, size_t size);

/* Writes the bytes to the scratch file name and opens it with mode; the
 * stream is closed by end_input unless the caller closes it first. */
FILE *open_bytes(const char *name, const uint8_t *data, size_t size,
                 const char *mode);

/* Start of one input: library globals back to start-up values. */
void begin_input();
/* End of one input: closes every stream opened through fuzz_fopen or
 * open_bytes, releases every block the library took from the heap, and
 * forgets the current pool. */
void end_input();

/* Number of live heap blocks the library holds (for leak checks). */
size_t live_blocks();

/* The program harnesses run one input in eight (chosen by the input's
 * hash, so a replay does the same) twice and compare: the same input must
 * give the same exit status and the same output files and standard
 * output.  A difference means the program read memory it never wrote
 * (stale pool contents) or kept state from one run to the next. */
enum { TWICE_ONE_IN = 8 };
bool run_twice(const uint8_t *data, size_t size);
/* Every output file a program may have written (the scratch output
 * files and its standard output), as one text. */
std::string snapshot_outputs();
/* Removes the output files and empties the standard output. */
void clear_outputs();

/* Error handler for the library harnesses: counts the report, lets the
 * library carry on (returns 1). */
int16_t keep_going(int16_t err_no, NODE *err_node);
extern long errors_seen;

/* Names that fuzz_fopen opens as themselves (inputs that the harness
 * wrote): any path whose last component equals a registered name maps to
 * the scratch file of that name.  Every other path maps, for writing, to
 * one of a few scratch output files chosen by the path's hash; for
 * reading, to that scratch file when it exists, else to the fallback file
 * (when set) unless the name begins with "x" or "X", which stays
 * unopenable so the "cannot open" path stays reachable. */
void clear_known_files();
void add_known_file(const char *name);
void set_read_fallback(const char *name); /* none: unknown names fail */

/* Runs a program's renamed main.  Returns 1 when it returned normally, 0
 * when it called exit (fuzz_exit); *status gets the exit status or the
 * return value. */
int run_program(int (*prog_main)(int, char **), int argc, char **argv,
                int *status);

/* Aborts the process with a message: a finding of the harness's own
 * checks (libFuzzer records the input as a crash). */
[[noreturn]] void fail(const char *what);

/* Runs once() (one whole program run on the input, returning its exit
 * status); for the inputs run_twice picks, runs it again and fails when
 * the status or the outputs differ.  Returns the first run's status. */
template <typename Run>
int run_checked(Run once, const uint8_t *data, size_t size) {
    bool twice = run_twice(data, size);
    if (twice)
        clear_outputs();
    int status = once();
    if (!twice)
        return status;
    std::string first = snapshot_outputs();
    clear_outputs();
    int again = once();
    if (again != status || snapshot_outputs() != first)
        fail("the same input gave a different exit status or output in a second run");
    return status;
}

} // namespace fz

/* The hooks a program is compiled against (see program_hook.h). */
extern "C" [[noreturn]] void fuzz_exit(int status);
extern "C" FILE *fuzz_fopen(const char *path, const char *mode);
extern "C" int fuzz_fclose(FILE *fp);
extern "C" int fuzz_fcloseall(void);

#endif /* FUZZ_SUPPORT_H */
