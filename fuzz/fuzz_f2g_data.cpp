/*
 * fuzz_f2g_data: flat2ged with a fixed definition against arbitrary flat
 * input.
 *
 * The input is the flat file.  The definition (below) makes four record
 * types read it: A with tab-delimited fields, B with fixed fields (one
 * past the line's end) and delimited ones after them, after two lines
 * passed over, C with "|" fields, D as CSV records after a header; their
 * templates use every function of field_to_ged (FIELD, XREF, CONC, NAME,
 * DATE with codes and ISO, SEP, TYPE).  The whole program runs, main
 * included, with its output going to a scratch file.
 * Checked besides memory safety: the run ends with exit status 0, or 255
 * where the input read as CSV holds a record that cannot be read whole
 * (one over 1 MiB, or one that ends inside double quotes), or where a
 * field that becomes a cross-reference cannot be one whole (empty, too
 * long, or holding a character readers refuse there), which stops the
 * run; no other flat input can make this definition fail.
 */
#include <cstdio>
#include <cstring>

#include "csv.h"
#include "fuzz_f2g_common.h"
#include "prog_where.h"

namespace {

const char DEFINITION[] =
    "0 DEFINITION\n"
    "1 define_record TYPE=A;FILE=data.txt;FDLIM=TAB;NODE=INDI\n"
    "1 define_field FIELD=1\n"
    "1 define_field FIELD=2\n"
    "1 define_field FIELD=3\n"
    "1 define_field FIELD=4\n"
    "1 define_record TYPE=B;FILE=data.txt;NODE=FAM;LEVEL=1;SKIP=2\n"
    "1 define_field FIELD=1;LENGTH=5;START=0\n"
    "1 define_field FIELD=2;LENGTH=10;START=5\n"
    "1 define_field FIELD=3\n"
    "1 define_field FIELD=4;LENGTH=3;START=40\n"
    "1 define_field FIELD=5\n"
    "1 define_record TYPE=c;FILE=data.txt;FDLIM=|;NODE=NOTE\n"
    "1 define_field FIELD=1\n"
    "1 define_field FIELD=2\n"
    "1 define_field FIELD=3\n"
    "1 define_field FIELD=80\n"
    "1 define_record TYPE=D;FILE=data.txt;FORMAT=CSV;SKIP=1;NODE=SOUR\n"
    "1 define_field FIELD=3\n"
    "1 define_field FIELD=1\n"
    "1 define_field FIELD=2;LENGTH=4\n"
    "1 define_field FIELD=1025\n"
    "0 HEAD\n"
    "1 SOUR fuzz\n"
    "0 OUTPUT\n"
    "1 INDI\n"
    "2 - field_to_ged XREF=1\n"
    "2 NAME\n"
    "3 - field_to_ged FIELD=2;NAME=Y;SEP=/\n"
    "2 SEX\n"
    "3 - field_to_ged FIELD=4\n"
    "2 BIRT\n"
    "3 DATE\n"
    "4 - field_to_ged FIELD=3;DATE=213;SEP=/\n"
    "2 NOTE kept\n"
    "3 - field_to_ged FIELD=81\n"
    "1 FAM\n"
    "2 - field_to_ged TYPE=B;XREF=1\n"
    "2 HUSB\n"
    "3 - field_to_ged TYPE=B;FIELD=2\n"
    "2 NOTE\n"
    "3 - field_to_ged TYPE=B;CONC=1,2,3,4,5;SEP=-\n"
    "2 MARR\n"
    "3 DATE\n"
    "4 - field_to_ged TYPE=B;FIELD=3;DATE=321;SEP=.\n"
    "1 NOTE\n"
    "2 - field_to_ged TYPE=C;XREF=80\n"
    "2 NAME\n"
    "3 - field_to_ged TYPE=C;FIELD=1;NAME=R;SEP=,\n"
    "2 CONC\n"
    "3 - field_to_ged TYPE=C;CONC=3,2,1,9,80;SEP=\" \"\n"
    "2 DATE\n"
    "3 - field_to_ged TYPE=C;FIELD=2;DATE=123;SEP=\" \"\n"
    "3 TIME\n"
    "4 - field_to_ged TYPE=C;FIELD=3;DATE=132;NAME=Y\n"
    "2 _ISO\n"
    "3 - field_to_ged TYPE=C;FIELD=2;DATE=ISO\n"
    "1 SOUR\n"
    "2 - field_to_ged TYPE=D;XREF=1\n"
    "2 TITL\n"
    "3 - field_to_ged TYPE=D;FIELD=2\n"
    "3 DATE 1900\n"
    "4 - field_to_ged TYPE=D;FIELD=3;DATE=iso\n"
    "2 TEXT\n"
    "3 - field_to_ged TYPE=D;CONC=3,2,1,1025;SEP=\" \";NAME=R\n"
    "2 NOTE\n"
    "3 - field_to_ged TYPE=D;FIELD=1025\n"
    "0 TRLR\n";

/* Whether the input, read as CSV records with the comma, holds one that
 * cannot be read whole: the run stops there with exit status 255. */
bool csv_record_stops(const uint8_t *data, size_t size)
{
    if (size == 0)
        return false;
    FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!f)
        return false;
    csv_reader r;
    bool stops = false;
    if (csv_open(&r, f, ',')) {
        for (csv_status s; !stops && (s = csv_read(&r)) != CSV_END && s != CSV_READ_ERROR;)
            stops = s == CSV_TOO_LONG || r.open_quote;
        csv_close(&r);
    }
    fclose(f);
    return stops;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    fz::add_known_file("def.txt");
    fz::add_known_file("data.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto once = [&]() {
        fz::begin_input();
        fz::write_file("def.txt", DEFINITION, sizeof DEFINITION - 1);
        fz::write_file("data.txt", data, size);
        return fz::run_flat2ged();
    };
    int status = fz::run_checked(once, data, size);
    const bool mayStop = csv_record_stops(data, size) || prog_last_explained() == PROG_BAD_XREF;
    if (status != 0 && !(status == F2G_EXIT_FATAL && mayStop)) {
        char what[80];
        std::snprintf(what, sizeof what, "flat2ged ended with exit status %d on the fixed definition", status);
        fz::fail(what);
    }
    return 0;
}
