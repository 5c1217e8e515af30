/*
 * gederror: the one funnel for every failure the library detects.
 *
 * ged_error() hands the report to the installed handler and returns its
 * result unchanged; without one, the default handler writes one line for
 * the number's class (and the node's stored line, when there is one) to
 * stderr and returns 1, which every caller takes as "carry on".  Nothing
 * here keeps state beyond the installed handler, and a thread's capture
 * mode (ged_error_capture).
 */
#include "gedcom.h"
#include "gedintern.h"

GED_ERROR_HANDLER ged_error_handler = nullptr;

/* Capture mode of this thread (ged_error_capture, gedcom.h): a background reader must
 * neither print nor run a handler that may end the program. */
static thread_local bool capturing = false;
static thread_local bool captured = false;

bool ged_error_capture(bool on)
{
    const bool seen = captured;
    captured = false;
    capturing = on;
    return seen;
}

void ged_set_error_handler(GED_ERROR_HANDLER error_handler)
{
    ged_error_handler = error_handler;
}

/* Classes by hundreds; 500 and above are silent. */
static int16_t default_handler(int16_t err_no, NODE *err_node)
{
    const char *fmt;
    if (err_no < 100)
        fmt = "GEDCOM ERROR:  Memory Error Number %d has occurred\n";
    else if (err_no < 200)
        fmt = "GEDCOM ERROR:  IO Error Number %d has occurred\n";
    else if (err_no < 300)
        fmt = "GEDCOM ERROR:  Bad GEDCOM Error Number %d has occurred\n";
    else if (err_no < 400)
        fmt = "GEDCOM ERROR:  GEDPROC Error Number %d has occurred\n";
    else if (err_no < 500)
        fmt = "GEDCOM ERROR:  GEDHASH Error Number %d has occurred\n";
    else
        return 1;

    fprintf(stderr, fmt, static_cast<int>(err_no));
    unsigned char *line = ged_get_line(err_node);
    if (line != nullptr)
        fprintf(stderr, "LINE: %s\n", ged_s(line));
    return 1;
}

int16_t ged_error(int16_t err_no, NODE *err_node)
{
    if (capturing) {
        captured = true;
        return 1;
    }
    if (ged_error_handler != nullptr)
        return ged_error_handler(err_no, err_node);
    return default_handler(err_no, err_node);
}
