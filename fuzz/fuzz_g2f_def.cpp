/*
 * fuzz_g2f_def: ged2flat with an arbitrary definition against a fixed
 * small GEDCOM file.
 *
 * The input is the definition file: its DEFINITION record is applied and
 * the GEDCOM file below is walked against it, so that every handler meets
 * arbitrary parameter texts.  Inputs of odd length read the variant of
 * the GEDCOM file that ged2flat reads in partial mode.  Output files go
 * to scratch files.  Any exit status is fine; a crash, an overrun or a
 * hang is not.
 */
#include "fuzz_g2f_common.h"

namespace {

const char GEDCOM[] =
    "0 HEAD\r\n1 SOUR fuzz\r\n1 CHAR ANSEL\r\n"
    "0 @I1@ INDI\r\n1 NAME John Quincy /Smith/\r\n2 GIVN John\r\n2 GIVN Quincy\r\n"
    "2 GIVN Third\r\n2 SURN Smith\r\n1 SEX M\r\n1 BIRT\r\n2 DATE 25 DEC 1900\r\n"
    "2 PLAC Springfield, Sangamon, Illinois\r\n1 FAMC @F1@\r\n"
    "1 NOTE a note with a line break marker \\n inside\r\n2 CONT and more\r\n"
    "0 @I2@ INDI\r\n1 NAME Mary /Jones/\r\n1 SEX F\r\n1 BIRT\r\n2 DATE ABT 1 jan 1902\r\n"
    "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n1 CHIL @I3@\r\n1 CHIL @I4@\r\n"
    "1 CHIL @I5@\r\n1 MARR\r\n2 DATE 1 JUN 1925\r\n"
    "0 @N1@ NOTE first\r\n1 CONT second line\r\n1 CONC third\r\n"
    "0 @I3@ INDI\r\n1 NAME Q /Last/\r\n1 SEX Q\r\n"
    "0 TRLR\r\n";

/* The same data in the variant read in partial mode (" UDE" in its first
 * bytes; pieces end at level-2 UDER lines; "+" lines begin skip blocks). */
const char GEDCOM_UDE[] =
    "0 HEAD\n1 SOUR UDE\n"
    "0 @I1@ INDI\n1 NAME John /Smith/\n2 UDER 1\n3 GIVN John\n2 UDER 2\n3 SURN Smith\n"
    "+ skipped\n9 junk\n2 UDER 3\n1 SEX M\n"
    "0 @F1@ FAM\n1 HUSB @I1@\n1 CHIL @I2@\n"
    "0 TRLR\n";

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
        if (size % 2 == 0)
            fz::write_file("in.ged", GEDCOM, sizeof GEDCOM - 1);
        else
            fz::write_file("in.ged", GEDCOM_UDE, sizeof GEDCOM_UDE - 1);
        fz::write_file("def.txt", data, size);
        return fz::run_ged2flat(nullptr);
    };
    fz::run_checked(once, data, size);
    return 0;
}
