/*
 * fuzz_nodereader: the copying line reader (ged_read_nodetree and the
 * ged_read_node it calls) over arbitrary bytes.
 *
 * The whole input is the GEDCOM text.  Records are read until the status
 * is no longer 2; the error handler lets reading go on.  Checked besides
 * memory safety: a status of 2 comes with a moved stream (else a record
 * loop would never end) and every tree is consistent (fuzz_tree_check.h).
 */
#include "fuzz_support.h"
#include "fuzz_tree_check.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fz::begin_input();
    ged_set_error_handler(fz::keep_going);
    POOL *pool = ged_create_pool(GED_RECORD_LIMIT, sizeof(NODE));
    if (pool == nullptr)
        fz::fail("no pool");
    ged_set_pool(pool);
    FILE *fp = fz::open_bytes("in.ged", data, size, "rb");
    for (;;) {
        long before = std::ftell(fp);
        int16_t status = -7;
        ged_reset_pool();
        NODE *tree = ged_read_nodetree(fp, &status);
        if (tree != nullptr)
            fz::check_tree(tree, nullptr, nullptr);
        if (status != 2)
            break;
        if (std::ftell(fp) <= before) {
            if (tree != nullptr)
                fz::fail("status 2 with a tree, but the stream did not move: the record loop would never end");
            break;
        }
    }
    ged_destroy_pool();
    fz::end_input();
    return 0;
}
