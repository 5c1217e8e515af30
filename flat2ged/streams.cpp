/*
 * streams.cpp: flat2ged's streams: efopen with the devices PRINTER and
 * SCREEN, the large buffers of the output and of the input being read,
 * closing, and the line read.
 */
#include "f2g_text.h"
#include "flat2ged.h"

/* The system's line printer, opened for the device name "PRINTER". */
static const char F2G_PRINTER_DEVICE[] = "/dev/lp0";

/* Buffers for fo and fi.  The default stdio buffer of a few KiB makes the
 * output of a large conversion cost one system call per few lines. */
static char outBuffer[F2G_STREAM_BUFFER];
static char inBuffer[F2G_STREAM_BUFFER];

bool is_standard_stream(FILE *f) { return f == stdin || f == stdout || f == stderr; }

/* The standard streams keep their own buffers. */
static void use_buffer(FILE *f, char *buffer)
{
    if (f && !is_standard_stream(f))
        setvbuf(f, buffer, _IOFBF, F2G_STREAM_BUFFER);
}

void use_output_buffer(FILE *f) { use_buffer(f, outBuffer); }

void use_input_buffer(FILE *f) { use_buffer(f, inBuffer); }

bool close_stream(FILE *f)
{
    if (!f)
        return true;
    if (is_standard_stream(f))
        return fflush(f) == 0 && !ferror(f);
    return fclose(f) == 0;
}

FILE *efopen(const char *path, const char *mode)
{
    FILE *f = nullptr;
    if (path) {
        if (equals_nocase(path, "PRINTER"))
            f = fopen(F2G_PRINTER_DEVICE, mode);
        else if (equals_nocase(path, "SCREEN"))
            f = stdout;
        else
            f = fopen(path, mode);
    }
    if (!f)
        ged_error(410, nullptr);
    return f;
}

char *read_line(char *buf, int size, FILE *f)
{
#if defined(__GLIBC__)
    return fgets_unlocked(buf, size, f);
#else
    return fgets(buf, size, f);
#endif
}
