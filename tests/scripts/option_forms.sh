#!/usr/bin/env bash
# The forms the command line takes, as a table: each row runs one program
# in a fresh scratch folder holding the fixture files below and compares
# its exit status, standard output and standard error byte for byte, and
# the file it must (or must not) leave behind.
# Usage: option_forms.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
for b in "$g2f" "$f2g"; do
  [ -x "$b" ] || { echo "FAIL: program $b is missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# Fixtures: a GEDCOM file whose second person's record takes 6000 bytes
# and more as stored (over the default limit, within 9000), also under
# the name "-h" for the case named so; a ged2flat definition writing names to out.txt; a
# flat2ged definition reading people.txt.
make_fixtures() {
  {
    printf "0 HEAD\n0 @I1@ INDI\n1 NAME Ann\n0 @I2@ INDI\n"
    for i in $(seq 100); do printf "1 NOTE %053d\n" "$i"; done
    printf "1 NAME Bob\n0 TRLR\n"
  } > big.ged
  printf '0 DEFINITION\n1 define_record TYPE=A;FILE=out.txt\n1 define_field FIELD=1\n0 INDI\n1 - init_record\n1 + put_record\n1 NAME\n2 - put_field FIELD=1\n' > names.def
  printf 'I1 Ann\n' > people.txt
  printf '0 DEFINITION\n1 define_record TYPE=A;FILE=people.txt;FDLIM=" "\n1 define_field FIELD=1\n1 define_field FIELD=2\n0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n2 NAME\n3 - field_to_ged FIELD=2\n' > people.def
}

names_out=$(printf 'Ann,\nBob,')
ged_out=$(printf '0 @I1@ INDI\r\n1 NAME Ann\r\n0 TRLR')
g2f_usage='Usage: ged2flat [--max-record=BYTES] gedcomfile deffile'
f2g_usage='Usage: flat2ged gedcomfile deffile'

# check NAME PROGRAM STATUS STDOUT STDERR FILE CONTENT ARGS...
#   STDOUT, STDERR: expected text without its last line end ("" empty;
#   "=help" the program's --help output); FILE: a file that must then
#   hold CONTENT exactly, or "!NAME" for one that must not exist, or "-".
check() {
  local name=$1 prog=$2 want_status=$3 want_out=$4 want_err=$5 file=$6 content=$7
  shift 7
  local dir=$scratch/$name bin
  mkdir "$dir"
  bin=$g2f; [ "$prog" = flat2ged ] && bin=$f2g
  (cd "$dir" && make_fixtures && { [ "$name" != g2f-file-named-h ] || cp big.ged ./-h; } && "$bin" "$@" > .out 2> .err < /dev/null)
  local status=$?
  [ "$want_out" = "=help" ] && want_out=$("$bin" --help)
  [ "$status" = "$want_status" ] || { echo "FAIL: $name: status $status, expected $want_status"; fail=1; }
  [ "$(cat "$dir/.out")" = "$want_out" ] || { echo "FAIL: $name: stdout:"; cat "$dir/.out"; fail=1; }
  [ "$(cat "$dir/.err")" = "$want_err" ] || { echo "FAIL: $name: stderr:"; cat "$dir/.err"; fail=1; }
  case $file in
    -) ;;
    !*) [ -e "$dir/${file#!}" ] && { echo "FAIL: $name: ${file#!} should not exist"; fail=1; } ;;
    *) [ "$(cat "$dir/$file" 2>/dev/null)" = "$content" ] || { echo "FAIL: $name: $file holds:"; head -5 "$dir/$file"; fail=1; } ;;
  esac
}

#     name                    program  status stdout     stderr  file     content     arguments
check max-record-blank        ged2flat 0 "" "" out.txt "$names_out" --max-record 9000 big.ged names.def
check max-record-equals       ged2flat 0 "" "" out.txt "$names_out" --max-record=9000 big.ged names.def
check max-record-after-names  ged2flat 0 "" "" out.txt "$names_out" big.ged names.def --max-record 9000
check max-record-between      ged2flat 0 "" "" out.txt "$names_out" big.ged --max-record=9000 names.def
check g2f-file-named-h      ged2flat 0 "" "" out.txt "$names_out" --max-record=9000 -- -h names.def
check short-help              ged2flat 0 "=help" "" '!out.txt' "" -h big.ged names.def
check help-after-names        ged2flat 0 "=help" "" '!out.txt' "" big.ged names.def --help
check short-version           ged2flat 0 "ged2flat 1.0.0" "" '!out.txt' "" big.ged -V names.def
check unknown-short           ged2flat 1 "" "ged2flat: unknown option \"-x\"
$g2f_usage" '!out.txt' "" big.ged names.def -x
check value-missing           ged2flat 1 "" "ged2flat: --max-record needs a value
$g2f_usage" '!out.txt' "" big.ged names.def --max-record
check help-with-value         ged2flat 1 "" "ged2flat: --help takes no value
$g2f_usage" '!out.txt' "" --help=all big.ged names.def
check max-record-bad-blank    ged2flat 1 "" "ged2flat: --max-record needs a whole number of bytes from 5000 to 16777216, not \"big.ged\"
$g2f_usage" '!out.txt' "" --max-record big.ged names.def
check f2g-short-help          flat2ged 0 "=help" "" '!-h' "" -h
check f2g-help-creates-nothing flat2ged 0 "=help" "" '!out.ged' "" out.ged people.def -h
check f2g-file-named-h        flat2ged 0 "" "" ./-h "$ged_out" -- -h people.def
check f2g-names-after-option  flat2ged 0 "" "" out.ged "$ged_out" -- out.ged people.def
check f2g-short-version       flat2ged 0 "flat2ged 1.0.0" "" '!out.ged' "" -V out.ged people.def
check f2g-unknown-short       flat2ged 1 "" "flat2ged: unknown option \"-x\"
$f2g_usage" '!out.ged' "" out.ged -x people.def
check f2g-unknown-long        flat2ged 1 "" "flat2ged: unknown option \"--max-record=9000\"
$f2g_usage" '!out.ged' "" out.ged people.def --max-record=9000

exit $fail
