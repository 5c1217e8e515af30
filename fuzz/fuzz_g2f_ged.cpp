/*
 * fuzz_g2f_ged: ged2flat with a fixed definition against arbitrary GEDCOM
 * bytes.
 *
 * The input is the GEDCOM file (" UDE" in its first 290 bytes switches
 * ged2flat to partial reading, as for real files).  The definition below
 * uses every handler and most keys: fixed and variable fields, fill and
 * justification, defaults with the line-break marker, paging with a
 * heading type, selection control, multi-field groups, order_field in
 * both modes, put_xref with TAG and PTR, put_field with CONC, FETCH and
 * STORE, field numbers 0 and 32767.  Inputs whose length is a multiple of
 * three run with --max-record=5002 (the program's own record buffer).
 * Any exit status is fine; a crash, an overrun or a hang is not.
 */
#include "fuzz_g2f_common.h"

namespace {

const char DEFINITION[] =
    "0 DEFINITION\n"
    "1 define_record TYPE=A;FILE=people.txt;FDLIM=,;RDLIM=CRLF\n"
    "1 define_field FIELD=1;LENGTH=6;FILL=0;JUSTIFY=R;DEFAULT=0\n"
    "1 define_field FIELD=2\n"
    "1 define_field FIELD=3;LENGTH=12;DEFAULT=unknown\n"
    "1 define_field FIELD=4\n"
    "1 define_field FIELD=5\n"
    "1 define_field FIELD=6\n"
    "1 define_field FIELD=7;LENGTH=4\n"
    "1 define_field FIELD=8;DEFAULT=end\\n\n"
    "1 define_record TYPE=B;FILE=families.txt;FDLIM=|;RDLIM=CR;LINES=5;HDNG=C\n"
    "1 define_field FIELD=1\n"
    "1 define_field FIELD=2\n"
    "1 define_field FIELD=3\n"
    "1 define_field FIELD=4\n"
    "1 define_field FIELD=0;DEFAULT=zero\n"
    "1 define_record TYPE=C;FILE=SCREEN\n"
    "1 define_field FIELD=1;DEFAULT=HEADING\\n\n"
    "1 define_record TYPE=D;FILE=notes.txt;FDLIM=TAB\n"
    "1 define_field FIELD=1;LENGTH=20;FILL=.;JUSTIFY=L\n"
    "1 define_field FIELD=32767\n"
    "0 INDI\n"
    "1 - init_record TYPE=A\n"
    "1 - put_xref TYPE=A;XREF=1\n"
    "1 + put_record TYPE=A;XREF=1\n"
    "1 NAME\n"
    "2 - put_field TYPE=A;FIELD=2\n"
    "2 - put_field TYPE=A;FIELD=3;CONC=+\n"
    "2 GIVN\n"
    "3 - put_multi_field TYPE=A;GROUP=1;FIELD=4,5\n"
    "2 SURN\n"
    "3 - put_field TYPE=D;FIELD=1;STORE=Y\n"
    "2 UDER\n"
    "3 - put_field TYPE=A;FIELD=7\n"
    "1 SEX\n"
    "2 - put_field TYPE=A;FIELD=6\n"
    "2 - selection_control TYPE=A;START=M;STOP=X;FLUSH=Q\n"
    "1 BIRT\n"
    "2 DATE\n"
    "3 - put_field TYPE=A;FIELD=6\n"
    "3 - order_field TYPE=A;FIELD=6;ORDER=REVERSE;PARSE=\" \";DATE=Y\n"
    "2 PLAC\n"
    "3 - put_field TYPE=A;FIELD=5\n"
    "3 - order_field TYPE=A;FIELD=5;ORDER=4,5,7;PARSE=,\n"
    "1 FAMC\n"
    "2 - put_xref TYPE=A;PTR=7;TAG=8\n"
    "1 NOTE\n"
    "2 - put_field TYPE=A;FIELD=8;FETCH=1;TTYPE=D\n"
    "2 + reset_multi_fld_grp GROUP=1\n"
    "0 UDER\n"
    "1 - put_field TYPE=A;FIELD=2;CONC=;\n"
    "0 FAM\n"
    "1 - init_record TYPE=B\n"
    "1 + put_record TYPE=B;XREF=1\n"
    "1 HUSB\n"
    "2 - put_xref TYPE=B;PTR=2\n"
    "1 WIFE\n"
    "2 - put_xref TYPE=B;PTR=3\n"
    "1 CHIL\n"
    "2 - put_multi_field TYPE=B;GROUP=2;FIELD=4,0\n"
    "1 MARR\n"
    "2 DATE\n"
    "3 - put_field TYPE=B;FIELD=0\n"
    "3 - order_field TYPE=B;FIELD=0;ORDER=1,2,3;PARSE=\" \";DATE=Y\n"
    "0 NOTE\n"
    "1 - init_record TYPE=D\n"
    "1 - put_field TYPE=D;FIELD=32767\n"
    "1 + put_record TYPE=D\n"
    "1 CONT\n"
    "2 - put_field TYPE=D;FIELD=32767;CONC=\" \"\n"
    "0 TRLR\n"
    "1 - put_record TYPE=C\n";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fz::init_process();
    fz::add_known_file("in.ged");
    fz::add_known_file("def.txt");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    auto once = [&]() {
        fz::begin_input();
        fz::write_file("def.txt", DEFINITION, sizeof DEFINITION - 1);
        fz::write_file("in.ged", data, size);
        return fz::run_ged2flat(size % 3 == 0 ? "--max-record=5002" : nullptr);
    };
    fz::run_checked(once, data, size);
    return 0;
}
