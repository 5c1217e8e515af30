/*
 * streams.cpp: flat2ged's own side of its streams (efopen, the devices
 * and closing are the shared ones of prog_streams.h): the large buffers
 * of the output and of the input file being read, and the line read.
 */
#include "flat2ged.h"

/* Buffers for fo and fi.  The default stdio buffer of a few KiB makes the
 * output of a large conversion cost one system call per few lines. */
static char outBuffer[F2G_STREAM_BUFFER];
static char inBuffer[F2G_STREAM_BUFFER];

void use_output_buffer(FILE *f) { prog_use_buffer(f, outBuffer, F2G_STREAM_BUFFER); }

void use_input_buffer(FILE *f) { prog_use_buffer(f, inBuffer, F2G_STREAM_BUFFER); }

char *read_line(char *buf, int size, FILE *f)
{
#if defined(__GLIBC__)
    return fgets_unlocked(buf, size, f);
#else
    return fgets(buf, size, f);
#endif
}
