#!/usr/bin/env bash
# --check: a table of faulty definitions, each with the line its finding
# must name, for both programs; a clean definition; a file that cannot
# be read; then every definition under examples/, checked from its
# example's folder by the program that runs it.  Only the parameters
# tutorial has findings: it shows misread parameter texts on purpose,
# and its findings are listed here as its lesson.
# Usage: check_definitions.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
for b in "$g2f" "$f2g"; do
  [ -x "$b" ] || { echo "FAIL: program $b is missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# fault NAME PROGRAM DEFINITION FINDING: the definition (printf text)
# checked alone must give exactly the one finding line and status 1.
fault() {
  local name=$1 prog=$2 text=$3 want=$4 bin=$g2f
  [ "$prog" = flat2ged ] && bin=$f2g
  mkdir "$scratch/$name"
  (cd "$scratch/$name" && printf "$text" > t.def && "$bin" --check t.def > .out 2> .err)
  local status=$?
  [ "$status" = 1 ] || { echo "FAIL: $name: status $status, expected 1"; fail=1; }
  [ "$(cat "$scratch/$name/.out")" = "$want" ] || {
    echo "FAIL: $name: findings:"; cat "$scratch/$name/.out"; echo "expected:"; echo "$want"; fail=1; }
  [ -s "$scratch/$name/.err" ] && { echo "FAIL: $name: stderr:"; cat "$scratch/$name/.err"; fail=1; }
}

g2f_head='0 DEFINITION\n1 define_record TYPE=A;FILE=out.txt\n1 define_field FIELD=1\n'
g2f_indi='0 INDI\n1 - init_record\n1 + put_record\n'
f2g_head='0 DEFINITION\n1 define_record TYPE=A;FILE=in.txt\n1 define_field FIELD=1\n0 OUTPUT\n1 INDI\n'

#     name                     program  definition                                              finding
fault g2f-misspelt-definition  ged2flat "${g2f_head}1 define_feild FIELD=2\n$g2f_indi" \
  "t.def:4: define_feild is not a ged2flat handler (define_field?); the line is passed over"
fault g2f-misspelt-key         ged2flat "${g2f_head}1 define_field FIELD=2;LENTGH=5\n$g2f_indi" \
  "t.def:4: LENTGH is not a key of define_field (LENGTH?); it is passed over"
fault g2f-length-over-511      ged2flat "${g2f_head}1 define_field FIELD=2;LENGTH=600\n$g2f_indi" \
  "t.def:4: LENGTH=600 is over 511, the largest LENGTH"
fault g2f-misspelt-tag         ged2flat "${g2f_head}${g2f_indi}1 BRIT\n2 - put_field FIELD=1\n" \
  "t.def:7: BRIT is not a GEDCOM 5.5.1 or 7.0 tag (BIRT?); no GEDCOM line has it, so the line serves none"
fault g2f-lower-case-tag       ged2flat "${g2f_head}${g2f_indi}1 name\n2 - put_field FIELD=1\n" \
  "t.def:7: name is not a GEDCOM tag: tags are upper case (NAME?); no GEDCOM line has it, so the line serves none"
fault g2f-field-not-defined    ged2flat "${g2f_head}${g2f_indi}1 NAME\n2 - put_field FIELD=9\n" \
  "t.def:8: FIELD=9: type A has no field 9 (no define_field FIELD=9)"
fault g2f-type-not-defined     ged2flat "${g2f_head}${g2f_indi}1 NAME\n2 - put_field TYPE=Q;FIELD=1\n" \
  "t.def:8: TYPE=Q: type Q is not defined by any define_record"
fault g2f-two-names-one-file   ged2flat "${g2f_head}1 define_record TYPE=B;FILE=./out.txt\n1 define_field FIELD=1\n$g2f_indi" \
  "t.def:4: FILE=./out.txt is the file out.txt of type A (line 2) under another name: each would empty the other; write one name for both"
fault g2f-unknown-function     ged2flat "${g2f_head}0 INDI\n1 - init_record\n1 + put_recrod\n" \
  "t.def:6: put_recrod is not a ged2flat handler (put_record?); a run ends with error 303 at the first line it serves"
fault f2g-type-not-a-letter    flat2ged "0 DEFINITION\n1 define_record TYPE=1;FILE=in.txt\n1 define_field FIELD=1\n0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n" \
  "t.def:2: TYPE=1 is not a letter A to Z; type A is used"
fault f2g-misspelt-key         flat2ged "${f2g_head}2 - field_to_ged XREF=1;FEILD=1\n" \
  "t.def:6: FEILD is not a key of field_to_ged (FIELD?); it is passed over"
fault f2g-misspelt-tag         flat2ged "${f2g_head}2 BRIT\n3 - field_to_ged FIELD=1\n" \
  "t.def:6: BRIT is not a GEDCOM 5.5.1 or 7.0 tag (BIRT?); it is written as it stands"
fault f2g-ged2flat-handler     flat2ged "${f2g_head}2 - put_field FIELD=1\n" \
  "t.def:6: put_field is a ged2flat handler, not a flat2ged one; a run ends with error 303 at the first line it serves"

# A clean definition: nothing written, status 0.
mkdir "$scratch/clean"
(cd "$scratch/clean" && printf "${g2f_head}${g2f_indi}1 NAME\n2 - put_field FIELD=1\n" > t.def &&
  "$g2f" --check t.def > .out 2>&1)
status=$?
[ "$status" = 0 ] && [ ! -s "$scratch/clean/.out" ] ||
  { echo "FAIL: clean: status $status"; cat "$scratch/clean/.out"; fail=1; }

# A file that is not there: one line saying why, status 1.
out=$(cd "$scratch" && "$g2f" --check none.def 2>&1)
status=$?
[ "$status" = 1 ] && [ "$out" = "none.def: cannot be opened for reading: No such file or directory" ] ||
  { echo "FAIL: missing file: status $status: $out"; fail=1; }

# --check takes the definition alone.
out=$(cd "$scratch" && "$g2f" --check t.def in.ged 2>&1)
status=$?
[ "$status" = 1 ] && [ "$out" = 'ged2flat: --check reads the definition file alone, not "in.ged"
Usage: ged2flat [--max-record=BYTES] gedcomfile deffile' ] ||
  { echo "FAIL: --check with a file name: status $status: $out"; fail=1; }

# Every example's definitions, by the program its cmd runs them with.
params_findings='params.def:4: FIELDS is read as FIELD
params.def:5: DEFAULT is given more than once; only the first counts
params.def:6: the text after the closing quote of DEFAULT is passed over: "tail"
params.def:8: DEFAULT is empty and counts as not given
params.def:9: COLOUR is not a key of define_field (its keys: FIELD, LENGTH, FILL, JUSTIFY, DEFAULT, TITLE); it is passed over
params.def:10: an empty item ends the parameters; "DEFAULT=lost" is passed over
params.def:11: "=B" has no key; it and the items after it are passed over
params.def:12: quotes do not hold a ";" inside a value: it ends the item "DEFAULT="" there
params.def:12: DEFAULT is empty and counts as not given
params.def:13: LENGTH=4px is read as 4'
checked=0
for ex in "$src"/examples/*/; do
  [ -f "$ex/cmd" ] || continue
  while read -r prog rest || [ -n "$prog" ]; do
    case $prog in ged2flat) bin=$g2f ;; flat2ged) bin=$f2g ;; *) continue ;; esac
    def=${rest##* }
    want=""; want_status=0
    [ "$(basename "$ex")" = tutorial-parameters ] && { want=$params_findings; want_status=1; }
    out=$(cd "$ex" && "$bin" --check "$def" 2>&1)
    status=$?
    [ "$status" = "$want_status" ] && [ "$out" = "$want" ] ||
      { echo "FAIL: $(basename "$ex")/$def: status $status:"; echo "$out"; fail=1; }
    checked=$((checked + 1))
  done < "$ex/cmd"
done
[ "$checked" -gt 0 ] || { echo "FAIL: no example definition found"; fail=1; }
exit $fail
