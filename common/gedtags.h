/*
 * gedtags.h: the tags that GEDCOM 5.5.1 and GEDCOM 7.0 define.
 *
 * A tag is known when one of the two standards defines it, spelt as the
 * standard spells it (upper case; tags compare with case significant), or
 * when it is an extension tag: an underscore followed by at least one
 * character.  For an unknown tag the nearest standard one is offered
 * (suggest.h): "BRIT" and "birt" both find "BIRT".
 */
#ifndef GEDPROG_GEDTAGS_H
#define GEDPROG_GEDTAGS_H

#include <cstddef>
#include <cstdint>

enum : uint8_t {
    GEDTAG_551 = 1, /* defined by GEDCOM 5.5.1 */
    GEDTAG_70 = 2   /* defined by GEDCOM 7.0   */
};

/* Which standards define tag (GEDTAG_551 | GEDTAG_70); 0 for an unknown
 * tag, an extension tag and none. */
uint8_t gedtag_versions(const char *tag);
/* tag is "_" followed by at least one character. */
bool gedtag_extension(const char *tag);
/* A standard tag of either version, or an extension tag. */
bool gedtag_known(const char *tag);
/* The standard tag nearest to tag, or none when tag is known or nothing
 * is close enough. */
const char *gedtag_nearest(const char *tag);
/* Every standard tag of either version, each once; *count is set to
 * their number.  Static storage. */
const char *const *gedtag_all(size_t *count);

#endif /* GEDPROG_GEDTAGS_H */
