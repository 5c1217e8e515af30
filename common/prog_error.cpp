/*
 * prog_error.cpp: the programs' error handler and its message table.
 */
#include "prog_error.h"

#include <cstdio>
#include <cstdlib>

#include "prog_where.h"
#include "prog_work.h"

namespace {

/* What a report shows besides its message. */
enum class context_shown { none, line, path };

/* The messages by error number: the first entry whose range holds the
 * number gives it (%d is the number; none: the explanation line is the
 * whole message).  A number in no range ends the program without a
 * message.  Every message is followed by its explanation line
 * (prog_where.h), which says where and what to do. */
struct message_entry {
    int16_t first, last;
    const char *format;
    context_shown context;
};

const message_entry MESSAGES[] = {
    {INT16_MIN, 99, "GEDCOM ERROR:  Out of Memory Error Number %d has occurred\n",
     context_shown::line},
    {100, 199, "GEDCOM ERROR:  IO Error Number %d has  occurred\n", context_shown::line},
    {200, 299, "GEDCOM ERROR:  Bad GEDCOM Error Number %d has occurred\n", context_shown::line},
    {300, 399, "GEDCOM ERROR:  GEDPROC Error Number %d has  occurred\n", context_shown::line},
    {410, 410, "Was not able to open file.\n", context_shown::none},
    {PROG_BAD_XREF, PROG_BAD_XREF, nullptr, context_shown::none},
    {400, 499, "GEDCOM ERROR:  GEDHASH Error Number %d has occurred\n", context_shown::path},
    {500, 599, "GEDCOM GRAMMAR:  Grammar Error Number %d has occurred\n", context_shown::path},
    {2060, 2060, "GEDCOM ERROR:  unusual Boundry GEDCOM Error Number %d \n", context_shown::line},
};

thread_local uint32_t reportsSeen;

const char *text_or_empty(const unsigned char *s)
{
    return s ? ged_s(s) : "";
}

void print_line_of(NODE *dataCtxt)
{
    const unsigned char *line = ged_get_line(dataCtxt);
    if (line)
        fprintf(stderr, "LINE: %s\n", ged_s(line));
}

void print_path_of(NODE *dataCtxt)
{
    if (dataCtxt) {
        error_path(dataCtxt);
        printf("\n\n");
    }
}

} // namespace

uint32_t prog_errors_reported(void)
{
    return reportsSeen;
}

int16_t my_ged_error(int16_t err_no, NODE *dataCtxt)
{
    reportsSeen++;
    if (err_no == 301 || err_no == 302)
        return 1;
    if (prog_worker_takes_report())
        return 1;
    for (const message_entry &m : MESSAGES) {
        if (err_no < m.first || err_no > m.last)
            continue;
        if (m.format)
            fprintf(stderr, m.format, err_no);
        if (m.context == context_shown::line)
            print_line_of(dataCtxt);
        else if (m.context == context_shown::path)
            print_path_of(dataCtxt);
        prog_explain(err_no, dataCtxt);
        break;
    }
    exit(PROG_EXIT_FATAL);
    return PROG_EXIT_FATAL; /* reached only where exit is intercepted */
}

void error_path(NODE *node)
{
    if (!node)
        return;
    int32_t depth = 0;
    for (NODE *n = node; n->parent; n = n->parent)
        depth++;
    /* Root first; iterative, so a deep tree cannot exhaust the stack. */
    for (int32_t d = depth; d >= 0; d--) {
        NODE *n = node;
        for (int32_t i = 0; i < d; i++)
            n = n->parent;
        printf(d == depth ? "%s" : "-->%s", text_or_empty(ged_get_line(n)));
    }
}
