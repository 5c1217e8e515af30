/*
 * prog_streams.cpp: efopen, the devices, and the list of open streams.
 */
#include "prog_streams.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "gedcom.h"
#include "prog_text.h"

namespace {

const char PRINTER_DEVICE[] = "/dev/lp0";

/* 26 output files, the input and the definition. */
enum { MAX_STREAMS = 28 };
// Entries 0 to numOpenStreams - 1 are in use, in the order they were opened. A prog_stream pointer
// handed out from here is good only until a close, which may shift the entries after it.
prog_stream openStreams[MAX_STREAMS];
int16_t numOpenStreams;

/* What prog_failed_open and prog_failed_output give. */
char failedPath[PROG_PATH_KEPT];
// Its path points into failedPath, so the report does not depend on the caller's string; mode is
// kept as the caller's pointer.
prog_open_failure failedOpen;
bool openFailed;
char failedOutput[PROG_PATH_KEPT];

bool is_standard_stream(const FILE *f)
{
    return f == stdin || f == stdout || f == stderr;
}

} // namespace

FILE *efopen(const char *path, const char *mode)
{
    FILE *fp = nullptr;
    if (path) {
        if (equal_nocase(path, "SCREEN"))
            return stdout;
        fp = fopen(equal_nocase(path, "PRINTER") ? PRINTER_DEVICE : path, mode);
    }
    if (!fp) {
        // errno is read before the copy and the report, since later calls may change it.
        const int err = path ? errno : 0;
        if (path)
            copy_bounded(failedPath, sizeof failedPath, path);
        failedOpen = {path ? failedPath : nullptr, mode, err};
        openFailed = true;
        ged_error(410, nullptr);
        return nullptr;
    }
    if (numOpenStreams < MAX_STREAMS) {
        prog_stream &s = openStreams[numOpenStreams];
        s.fp = fp;
        copy_bounded(s.path, sizeof s.path, path);
        // "w", "a" and any mode with "+" count as output, so "r+" does and "rb" does not.
        s.output = strpbrk(mode, "wa+") != nullptr;
        s.behind = false;
        struct stat st;
        // dev and ino mean something only when regular is true; for a pipe or a device they stay
        // 0.
        s.regular = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
        s.dev = s.regular ? st.st_dev : 0;
        s.ino = s.regular ? st.st_ino : 0;
        numOpenStreams++;
    }
    return fp;
}

bool prog_path_file(const char *path, struct stat *st)
{
    if (!path)
        return false;
    if (equal_nocase(path, "SCREEN"))
        return fstat(STDOUT_FILENO, st) == 0;
    return stat(equal_nocase(path, "PRINTER") ? PRINTER_DEVICE : path, st) == 0;
}

const prog_open_failure *prog_failed_open(void)
{
    return openFailed ? &failedOpen : nullptr;
}

void prog_note_failed_stream(const FILE *fp)
{
    // A stream that is not listed clears the path, so that a later report does not name the file
    // of an earlier failure.
    const prog_stream *s = fp ? prog_find_stream(fp) : nullptr;
    if (s)
        copy_bounded(failedOutput, sizeof failedOutput, s->path);
    else
        failedOutput[0] = 0;
}

const char *prog_failed_output(void)
{
    return failedOutput[0] ? failedOutput : nullptr;
}

void prog_use_buffer(FILE *fp, char *buffer, size_t size)
{
    // setvbuf has to come before any I/O on the stream, and the buffer must last until the stream
    // is closed.
    if (fp && !is_standard_stream(fp))
        setvbuf(fp, buffer, _IOFBF, size);
}

int16_t prog_stream_count(void)
{
    return numOpenStreams;
}

prog_stream *prog_stream_at(int16_t i)
{
    return i >= 0 && i < numOpenStreams ? &openStreams[i] : nullptr;
}

prog_stream *prog_find_stream(const FILE *fp)
{
    for (int16_t i = 0; i < numOpenStreams; i++)
        if (openStreams[i].fp == fp)
            return &openStreams[i];
    return nullptr;
}

FILE *prog_write_behind(prog_stream *s)
{
    return prog_write_behind_sized(s, 0);
}

FILE *prog_write_behind_sized(prog_stream *s, size_t flushBytes)
{
    FILE *behind = ged_write_behind_sized(s->fp, flushBytes);
    // Lookups and closes go by the FILE pointer, so the entry must take the new one, and callers
    // must go on with the returned stream.
    if (behind != s->fp) {
        s->fp = behind;
        s->behind = true;
    }
    return behind;
}

bool prog_close_stream(FILE *fp)
{
    if (!fp)
        return true;
    // ferror also catches a write that failed earlier, which a successful flush alone would hide.
    if (is_standard_stream(fp))
        return fflush(fp) == 0 && !ferror(fp);
    bool output = false;
    char path[PROG_PATH_KEPT] = "";
    for (int16_t i = 0; i < numOpenStreams; i++)
        if (openStreams[i].fp == fp) {
            // Both are saved before the memmove overwrites the entry, because whether to note the
            // path is known only after fclose.
            output = openStreams[i].output;
            copy_bounded(path, sizeof path, openStreams[i].path);
            // With 5 streams, closing entry 1 moves 5 - 1 - 1 = 3 entries down; closing the last
            // moves none.
            memmove(&openStreams[i], &openStreams[i + 1],
                    sizeof openStreams[0] * static_cast<size_t>(numOpenStreams - i - 1));
            numOpenStreams--;
            break;
        }
    const bool closed = fclose(fp) == 0;
    if (!closed && output)
        copy_bounded(failedOutput, sizeof failedOutput, path);
    return closed;
}

void prog_close_streams(int16_t errNo)
{
    while (numOpenStreams > 0) {
        // The entry is copied and off the list before fclose and ged_error run, so a nested call
        // would not close it twice.
        prog_stream s = openStreams[--numOpenStreams];
        if (fclose(s.fp) != 0 && s.output) {
            copy_bounded(failedOutput, sizeof failedOutput, s.path);
            ged_error(errNo, nullptr);
        }
    }
}

void prog_forget_streams(void)
{
    /* An entry past numOpenStreams is never read, and efopen sets every
     * field of the one it adds. */
    numOpenStreams = 0;
}
