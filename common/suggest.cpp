/*
 * suggest: edit distance and the nearest word of a table.
 */
#include "suggest.h"

#include <cstring>

// Counts the single-character edits between two words and picks the table word nearest to a given
// one. The callers of distance_of turn away null and overlong words first, since it works in
// fixed-size rows and checks nothing itself. Only ASCII letters are folded; other bytes must match
// exactly.
static inline char fold(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/* Optimal string alignment distance over three rows; with exact set the
 * letters' case counts too. */
static int32_t distance_of(const char *a, size_t n, const char *b, size_t m, bool exact)
{
    int32_t rows[3][SUGGEST_WORD_MAX + 1];
    int32_t *before = rows[0], *prev = rows[1], *cur = rows[2];
    for (size_t j = 0; j <= m; j++)
        prev[j] = static_cast<int32_t>(j);
    for (size_t i = 1; i <= n; i++) {
        cur[0] = static_cast<int32_t>(i);
        char ai = exact ? a[i - 1] : fold(a[i - 1]);
        for (size_t j = 1; j <= m; j++) {
            char bj = exact ? b[j - 1] : fold(b[j - 1]);
            int32_t cost = ai == bj ? 0 : 1;
            int32_t d = prev[j - 1] + cost;
            if (prev[j] + 1 < d)
                d = prev[j] + 1;
            if (cur[j - 1] + 1 < d)
                d = cur[j - 1] + 1;
            // Two swapped neighbours cost one edit: AB against BA gives before[0] + 1 = 1, not 2.
            // Testing i also keeps the first pass from reading before, which is still unfilled.
            if (i > 1 && j > 1) {
                char ap = exact ? a[i - 2] : fold(a[i - 2]);
                char bp = exact ? b[j - 2] : fold(b[j - 2]);
                if (ai == bp && ap == bj && before[j - 2] + 1 < d)
                    d = before[j - 2] + 1;
            }
            cur[j] = d;
        }
        // The rows rotate without copying, so prev is the last finished row; with n of 0 the
        // result is m.
        int32_t *t = before;
        before = prev;
        prev = cur;
        cur = t;
    }
    return prev[m];
}

int32_t suggest_distance(const char *a, const char *b)
{
    if (!a || !b)
        return SUGGEST_FAR;
    size_t n = strnlen(a, SUGGEST_WORD_MAX + 1), m = strnlen(b, SUGGEST_WORD_MAX + 1);
    if (n > SUGGEST_WORD_MAX || m > SUGGEST_WORD_MAX)
        return SUGGEST_FAR;
    return distance_of(a, n, b, m, false);
}

int32_t suggest_limit(size_t length)
{
    if (length <= 4)
        return 1;
    return length <= 8 ? 2 : 3;
}

const char *suggest_nearest(const char *word, const char *const *words, size_t count)
{
    if (!word || !words)
        return nullptr;
    size_t n = strnlen(word, SUGGEST_WORD_MAX + 1);
    if (n == 0 || n > SUGGEST_WORD_MAX)
        return nullptr;
    int32_t limit = suggest_limit(n);
    // This lowers only a one-letter word's limit, from 1 to 0; otherwise one replacement would
    // match any other letter.
    if (limit >= static_cast<int32_t>(n))
        limit = static_cast<int32_t>(n) - 1;
    const char *best = nullptr;
    int32_t bestDistance = SUGGEST_FAR, bestExact = SUGGEST_FAR;
    for (size_t i = 0; i < count; i++) {
        const char *w = words[i];
        if (!w)
            continue;
        size_t m = strnlen(w, SUGGEST_WORD_MAX + 1);
        if (m > SUGGEST_WORD_MAX)
            continue;
        // Case counts here: name against NAME goes on, at distance 0, and can be suggested.
        if (m == n && memcmp(w, word, n) == 0)
            return nullptr; /* the word is known: nothing to suggest */
        int32_t d = distance_of(word, n, w, m, false);
        if (d > limit || d > bestDistance)
            continue;
        int32_t e = distance_of(word, n, w, m, true);
        // Here d is at most bestDistance, so the second test settles ties by exact case; on a full
        // tie the earlier word stays.
        if (d < bestDistance || e < bestExact) {
            best = w;
            bestDistance = d;
            bestExact = e;
        }
    }
    return best;
}
