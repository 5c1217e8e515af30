/*
 * fuzz_reader: the record reader and the tree builder over arbitrary
 * bytes.
 *
 * Input: one control byte, then the GEDCOM bytes.  Every input is read
 * four ways:
 * 1. full records into a 5000-byte buffer, as read_tree does;
 * 2. partial records (end level 2, end tag "UDER", as ged2flat reads its
 *    variant input) into a 5000-byte buffer;
 * 3. full (control bit 0 clear) or partial records into a buffer of 1 to
 *    128 bytes (control byte >> 1), so that exhaustion is met everywhere;
 * 4. the tree builder alone over the raw bytes;
 * 5. full and partial records (5000 bytes, then the small buffer of 3)
 *    through a reader input (GED_INPUT) over the same stream, which must
 *    give exactly what the stream calls gave: every status, report, tree
 *    and position.
 * Buffers are heap blocks of exactly the given size, so ASan sees every
 * byte touched past them.  The error handler lets reading go on, so
 * every report path runs.  Checked besides memory safety: every read
 * reports a status 0 to 3; a read that reports more input (2) has moved
 * the stream; every tree is consistent (fuzz_tree_check.h).
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "fuzz_tree_check.h"

namespace {

const unsigned char END_TAG[] = "UDER";
enum { END_LEVEL = 2, SMALL_LIMITS = 128 };

void read_all(FILE *fp, uint32_t limit, bool partial) {
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(limit));
    std::rewind(fp);
    for (;;) {
        long before = std::ftell(fp);
        int16_t status = -7;
        ged_reset_pool();
        NODE *tree = partial ? ged_read_partial_tree(fp, buf, limit, &status, END_LEVEL, END_TAG)
                             : ged_read_tree(fp, buf, limit, &status);
        if (status < 0 || status > 3)
            fz::fail("a record read left a status outside 0..3");
        if (tree != nullptr)
            fz::check_tree(tree, buf, buf + limit);
        if (status != 2)
            break;
        if (std::ftell(fp) <= before) {
            if (tree != nullptr)
                fz::fail("status 2 with a tree, but the stream did not move: the record loop would never end");
            break;
        }
    }
    std::free(buf);
}

/* Reports in the order made, for the comparison of the two readings. */
std::string reports;

int16_t note_report(int16_t err_no, NODE *) {
    reports += std::to_string(err_no) + ' ';
    return 1;
}

void dump(NODE *node, int level, std::string *out) {
    for (; node != nullptr; node = node->sibling) {
        *out += std::to_string(level) + ' ' + (node->line ? ged_s(node->line) : "-") + '/' +
                std::to_string(node->length) + '\n';
        dump(node->child, level + 1, out);
    }
}

/* Every read of fp (from its start) as a text: through the stream calls,
 * or through a reader input over it. */
std::string transcript(FILE *fp, uint32_t limit, bool partial, bool viaInput) {
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(limit));
    std::rewind(fp);
    GED_INPUT *in = viaInput ? ged_input_open(fp, limit) : nullptr;
    if (viaInput && in == nullptr)
        fz::fail("no reader input");
    ged_set_error_handler(note_report);
    std::string out;
    int64_t before = -1;
    for (;;) {
        reports.clear();
        int16_t status = -7;
        ged_reset_pool();
        NODE *tree;
        if (viaInput)
            tree = partial ? ged_input_read_partial_tree(in, buf, limit, &status, END_LEVEL, END_TAG)
                           : ged_input_read_tree(in, buf, limit, &status);
        else
            tree = partial ? ged_read_partial_tree(fp, buf, limit, &status, END_LEVEL, END_TAG)
                           : ged_read_tree(fp, buf, limit, &status);
        const int64_t at = viaInput ? ged_input_tell(in) : ftello(fp);
        out += "status " + std::to_string(status) + " at " + std::to_string(at) + " reports " +
               reports + '\n';
        if (tree != nullptr) {
            fz::check_tree(tree, buf, buf + limit);
            dump(tree, 0, &out);
        }
        if (status != 2 || at <= before)
            break;
        before = at;
    }
    ged_input_close(in);
    ged_set_error_handler(fz::keep_going);
    std::free(buf);
    return out;
}

void compare_input(FILE *fp, uint32_t limit, bool partial) {
    if (transcript(fp, limit, partial, true) != transcript(fp, limit, partial, false))
        fz::fail("reading through a reader input differs from reading the stream");
}

void build_all(const uint8_t *data, size_t size) {
    unsigned char *text = static_cast<unsigned char *>(std::malloc(size + 1));
    std::memcpy(text, data, size);
    text[size] = 0;
    unsigned char *pos = text;
    for (size_t round = 0; round <= size; ++round) {
        unsigned char *before = pos;
        int16_t status = 0;
        ged_reset_pool();
        NODE *tree = ged_to_tree(&pos, &status);
        if (pos < text || pos > text + size)
            fz::fail("the tree builder moved its position outside the text");
        if (tree != nullptr)
            fz::check_tree(tree, text, text + size + 1);
        if (pos == before || *pos == 0)
            break;
    }
    std::free(text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    uint8_t control = data[0];
    ++data;
    --size;
    fz::begin_input();
    ged_set_error_handler(fz::keep_going);
    POOL *pool = ged_create_pool(GED_RECORD_LIMIT, sizeof(NODE));
    if (pool == nullptr)
        fz::fail("no pool");
    ged_set_pool(pool);
    FILE *fp = fz::open_bytes("in.ged", data, size, "rb");
    read_all(fp, GED_RECORD_LIMIT, false);
    read_all(fp, GED_RECORD_LIMIT, true);
    read_all(fp, 1u + (control >> 1) % SMALL_LIMITS, (control & 1) != 0);
    build_all(data, size);
    compare_input(fp, GED_RECORD_LIMIT, false);
    compare_input(fp, GED_RECORD_LIMIT, true);
    compare_input(fp, 1u + (control >> 1) % SMALL_LIMITS, (control & 1) != 0);
    ged_destroy_pool();
    fz::end_input();
    return 0;
}
