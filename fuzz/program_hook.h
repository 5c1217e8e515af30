/*
 * program_hook.h: force-included (-include) into a program's source when
 * it is compiled into a harness, together with -Dmain=<name>.  It changes
 * nothing in what the program does; it only reroutes four calls:
 * - exit      -> fuzz_exit, which jumps back into the harness;
 * - fopen     -> fuzz_fopen, which keeps every file inside the harness's
 *                scratch folder and remembers the stream;
 * - fclose, fcloseall -> the tracking versions, which leave the process's
 *                standard streams open.
 * The standard headers are included first: they #undef these names, and
 * their include guards keep them from doing so again once the macros are
 * defined.
 */
#ifndef FUZZ_PROGRAM_HOOK_H
#define FUZZ_PROGRAM_HOOK_H

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" [[noreturn]] void fuzz_exit(int status);
extern "C" FILE *fuzz_fopen(const char *path, const char *mode);
extern "C" int fuzz_fclose(FILE *fp);
extern "C" int fuzz_fcloseall(void);
namespace std {
using ::fuzz_exit;
using ::fuzz_fopen;
using ::fuzz_fclose;
} // namespace std

#define exit fuzz_exit
#define fopen fuzz_fopen
#define fclose fuzz_fclose
#define fcloseall fuzz_fcloseall

#endif /* FUZZ_PROGRAM_HOOK_H */
