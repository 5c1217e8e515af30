/*
 * prog_streams.h: efopen, its device names, and the list of the streams
 * it opened, which the programs close together at the end.
 *
 * A path names a file, or one of the devices "PRINTER" (the system's
 * printer) and "SCREEN" (standard output), in any case.  Every stream
 * efopen opens on a path or the printer joins the list; standard output
 * never does.
 */
#ifndef PROG_STREAMS_H
#define PROG_STREAMS_H

#include <cstdint>
#include <cstdio>

#include <sys/stat.h>
#include <sys/types.h>

enum { PROG_PATH_KEPT = 256 }; /* characters of a path kept for messages */

/* One stream efopen opened. */
struct prog_stream {
    FILE *fp;
    char path[PROG_PATH_KEPT]; /* as given, cut to fit: for messages    */
    bool output;  /* opened for writing: a failed close loses data      */
    bool behind;  /* written from a background thread (prog_write_behind) */
    bool regular; /* a regular file, with its device and inode:         */
    dev_t dev;
    ino_t ino;
};

/* A path opened with mode, or a device.  A failure (none for a path)
 * reports 410 and gives none. */
FILE *efopen(const char *path, const char *mode);

/* The file a path of efopen names, as stat describes it: for PRINTER the
 * printer's device, for SCREEN standard output's file.  false when there
 * is none (yet). */
bool prog_path_file(const char *path, struct stat *st);
/* Whether a and b describe one file (one device and inode). */
inline bool prog_same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
/* The last open that failed in efopen: its path (none: no path was
 * given), mode and errno; none before any failed. */
struct prog_open_failure {
    const char *path;
    const char *mode;
    int err;
};
const prog_open_failure *prog_failed_open(void);

/* The output stream a write failure is about to be reported for (none:
 * not known); prog_failed_output gives its path, or none. */
void prog_note_failed_stream(const FILE *fp);
const char *prog_failed_output(void);

/* Gives a stream that efopen has just opened (no I/O done yet) the
 * buffer of size bytes; standard streams keep their own. */
void prog_use_buffer(FILE *fp, char *buffer, size_t size);

/* The listed streams, oldest first. */
int16_t prog_stream_count(void);
prog_stream *prog_stream_at(int16_t i);
/* The entry of fp, or none. */
prog_stream *prog_find_stream(const FILE *fp);

/* s's stream written from a background thread (ged_write_behind, or
 * ged_write_behind_sized with flushBytes), the entry following; the
 * stream as it was when it cannot be. */
FILE *prog_write_behind(prog_stream *s);
FILE *prog_write_behind_sized(prog_stream *s, size_t flushBytes);

/* Closes fp and takes it off the list; a standard stream is only
 * flushed.  false when buffered output could not be written. */
bool prog_close_stream(FILE *fp);
/* Closes every listed stream, newest first; an output stream that fails
 * to close reports errNo. */
void prog_close_streams(int16_t errNo);
/* Empties the list without closing anything (a new run in the same
 * process). */
void prog_forget_streams(void);

#endif /* PROG_STREAMS_H */
