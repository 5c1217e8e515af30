/*
 * fuzz_ahead: reading ahead must give exactly what plain reading gives.
 *
 * Input: one control byte, then GEDCOM bytes.  The file read is those
 * bytes repeated 1 + (control >> 2) % 48 times, so that records cross the
 * background reader's stream buffer and batches at every offset; bit 0 of
 * the control byte picks a record buffer of 100 bytes instead of 5000
 * (exhaustion everywhere), bit 1 ends the reading ahead after a few
 * records.  The file is read twice, plainly with ged_read_tree and through
 * ged_read_ahead_tree, and everything a record loop sees is compared: each
 * call's status, the reports made during it, the tree (lines, lengths and
 * every link), and at the end the stream's position and end-of-file flag.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "fuzz_tree_check.h"

namespace {

std::string reports;

int16_t record_report(int16_t err_no, NODE *)
{
    reports += std::to_string(err_no);
    reports += ' ';
    return 1;
}

void dump(const NODE *node, const NODE *parent, std::string *out)
{
    for (; node != nullptr; node = node->sibling) {
        *out += node->line != nullptr ? reinterpret_cast<const char *>(node->line) : "<none>";
        *out += '|';
        *out += std::to_string(node->length);
        if (node->parent != parent)
            *out += " wrong parent";
        *out += '(';
        dump(node->child, node, out);
        *out += ')';
    }
}

std::string transcript(const char *path, bool ahead, uint32_t limit, int stopAfter)
{
    FILE *fp = std::fopen(path, "rb");
    if (fp == nullptr)
        fz::fail("cannot open the scratch input");
    GED_READ_AHEAD *ra = ahead ? ged_read_ahead_start(fp, limit) : nullptr;
    if (ahead && ra == nullptr)
        fz::fail("reading ahead did not start on a regular file");
    unsigned char *buf = static_cast<unsigned char *>(std::malloc(limit));
    std::string out;
    for (int calls = 0; calls < 100000; ++calls) {
        if (calls == stopAfter) {
            ged_read_ahead_stop(ra, fp);
            ra = nullptr;
        }
        ged_reset_pool();
        reports.clear();
        int16_t status = -7;
        NODE *tree = ged_read_ahead_tree(ra, fp, buf, limit, &status);
        out += "status " + std::to_string(status) + " reports " + reports + ": ";
        if (tree != nullptr && !ahead)
            fz::check_tree(tree, buf, buf + limit);
        dump(tree, nullptr, &out);
        out += '\n';
        if (status == 0 || status == 3 || (tree == nullptr && status != 1))
            break;
    }
    ged_read_ahead_stop(ra, fp);
    out += "end " + std::to_string(std::ftell(fp)) + " " + std::to_string(std::feof(fp) != 0);
    std::free(buf);
    std::fclose(fp);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fz::init_process();
    /* This harness runs no program: the background reader is what it
     * tests. */
    unsetenv("GEDCOM_THREADS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    ++data;
    --size;
    const size_t copies = 1 + (control >> 2) % 48;
    std::string text;
    text.reserve(size * copies);
    for (size_t i = 0; i < copies; ++i)
        text.append(reinterpret_cast<const char *>(data), size);

    fz::begin_input();
    ged_set_error_handler(record_report);
    POOL *pool = ged_create_pool(20000, sizeof(NODE));
    if (pool == nullptr)
        fz::fail("no pool");
    ged_set_pool(pool);
    fz::write_file("in.ged", text.data(), text.size());
    const uint32_t limit = (control & 1) ? 100 : GED_RECORD_LIMIT;
    const int stopAfter = (control & 2) ? static_cast<int>(control >> 2) % 7 : -1;
    const std::string plain = transcript(fz::scratch("in.ged"), false, limit, -1);
    const std::string ahead = transcript(fz::scratch("in.ged"), true, limit, stopAfter);
    if (plain != ahead) {
        size_t at = 0;
        while (at < plain.size() && at < ahead.size() && plain[at] == ahead[at])
            ++at;
        std::fprintf(stderr, "first difference at byte %zu\nplain: %.300s\nahead: %.300s\n", at,
                     plain.c_str() + (at > 100 ? at - 100 : 0),
                     ahead.c_str() + (at > 100 ? at - 100 : 0));
        fz::fail("reading ahead gave another result than plain reading");
    }
    ged_set_pool(pool);
    ged_destroy_pool();
    fz::end_input();
    return 0;
}
