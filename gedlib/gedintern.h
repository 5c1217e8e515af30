/*
 * gedintern: declarations shared between library modules and not part of
 * the public interface (not installed): what the background reader of
 * gedahead needs of the record reader, and the building of the handler
 * index of the walks.
 */
#ifndef GEDINTERN_H
#define GEDINTERN_H

#include "gedcom.h"

/* One stored line of a record buffer, as offsets from the buffer's start:
 * where its text begins (past the blanks the tree builder skips), where
 * its CR or LF is, and its level. */
struct GedLineSpan {
    uint32_t text;
    uint32_t end;
    int16_t level;
};

/* Room the table of stored lines ever needs, in entries. */
enum { GED_STORED_LINES_MAX = 1024 };

/* After ged_read_rec(..., gedBuf, ...) on this thread: the stored lines
 * of that record into out (room entries), and their count; -1 when the
 * tree builder has to scan the buffer itself instead. */
int32_t ged_stored_lines_export(const unsigned char *gedBuf, GedLineSpan *out,
                                int32_t room);

/* The tree of the record whose text (as ged_read_rec stored it) is in
 * gedBuf, with its stored lines given as exported (count -1: none), built
 * exactly as ged_read_tree builds it after reading that record. */
NODE *ged_tree_from_lines(unsigned char *gedBuf, const GedLineSpan *lines,
                          int32_t count);

/* Builds the walks' handler index (gedproc) for the registry as it stands:
 * called by ged_define_semantic (gedutil) after every entry it adds, and
 * by nothing else, so that lookups never write. */
void ged_index_registry(void);

#endif
