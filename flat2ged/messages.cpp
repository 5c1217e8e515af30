/*
 * messages.cpp: flat2ged's error handler, installed in the library: the
 * message of each class of error number, the line or the path it
 * concerns, and the end of the program.  On a worker thread an error is
 * only noted: the line is then left to the main thread, which reports it
 * in its turn.
 */
#include <cstdlib>

#include "flat2ged.h"

static void print_line(NODE *dataCtxt)
{
    unsigned char *line = ged_get_line(dataCtxt);
    if (line)
        fprintf(stderr, "LINE: %s\n", ged_s(line));
}

static void print_path(NODE *dataCtxt)
{
    if (dataCtxt) {
        error_path(dataCtxt);
        fputs("\n\n", stdout);
    }
}

void error_path(NODE *node)
{
    unsigned char *line = ged_get_line(node);
    const char *text = line ? ged_s(line) : "";
    NODE *parent = ged_get_parent(node);
    if (parent) {
        error_path(parent);
        printf("-->%s", text);
    } else {
        printf("%s", text);
    }
}

int16_t my_ged_error(int16_t err_no, NODE *dataCtxt)
{
    f2g->errorsReported++;
    if (err_no == 301 || err_no == 302)
        return 1;
    if (f2g->inWorker) {
        f2g->workerFailed = true; /* the line is left to the main thread */
        return 1;
    }
    if (err_no < 100) {
        fprintf(stderr, "GEDCOM ERROR:  Out of Memory Error Number %d has occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no < 200) {
        fprintf(stderr, "GEDCOM ERROR:  IO Error Number %d has  occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no < 300) {
        fprintf(stderr, "GEDCOM ERROR:  Bad GEDCOM Error Number %d has occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no < 400) {
        fprintf(stderr, "GEDCOM ERROR:  GEDPROC Error Number %d has  occurred\n", err_no);
        print_line(dataCtxt);
    } else if (err_no == 410) {
        fputs("Was not able to open file.\n", stderr);
    } else if (err_no < 500) {
        fprintf(stderr, "GEDCOM ERROR:  GEDHASH Error Number %d has occurred\n", err_no);
        print_path(dataCtxt);
    } else if (err_no < 600) {
        fprintf(stderr, "GEDCOM GRAMMAR:  Grammar Error Number %d has occurred\n", err_no);
        print_path(dataCtxt);
    } else if (err_no == 2060) {
        fprintf(stderr, "GEDCOM ERROR:  unusual Boundry GEDCOM Error Number %d \n", err_no);
        print_line(dataCtxt);
    }
    exit(F2G_EXIT_FATAL);
    return F2G_EXIT_FATAL; /* reached only where exit is intercepted */
}
