#!/usr/bin/env bash
# ged2flat on inputs large enough to be converted by worker threads gives
# exactly what it gives with threads turned off (GEDCOM_THREADS=0): the
# same output files, standard output, standard error and exit status.
#
# The inputs are generated (bench/gen.cpp) and then bent in the ways that
# make the workers hand records back to the main thread: unknown tags,
# a bad line that ends the run, other line ends, a last record without
# TRLR or line end.  The definitions are the benchmark's, and variants of
# it where a record's output depends on the records before it: paging,
# selection_control and STORE and FETCH, which the workers take with the
# main thread applying page counts and output control in file order, and
# the variants they must refuse (a pattern without init_record, a heading
# that varies, FLUSH, a value kept without STORE); and a CSV variant with
# header rows.  For the definitions the workers should take, that they
# do is checked too (with strace, when it is there).
# With --max-record, records over the default buffer all through the
# file, and one over the limit.  The corpus files big enough for workers
# are run too, when ../shared/corpus is there.
#
# Usage: g2f_parallel.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
g2f=$build/ged2flat/ged2flat
[ -x "$g2f" ] || { echo "FAIL: program $g2f is missing"; exit 1; }
scratch=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "scratch: $scratch"
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
fail=0

gen=$scratch/gen
"${CXX:-c++}" -std=c++20 -O1 -o "$gen" "$src/bench/gen.cpp" || { echo "FAIL: gen does not build"; exit 1; }
"$gen" ged 1500000 7 "$scratch/base.ged" > /dev/null

# --- inputs ------------------------------------------------------------
inputs=$scratch/in
mkdir -p "$inputs"
cp "$scratch/base.ged" "$inputs/plain.ged"
tr -d '\r' < "$scratch/base.ged" > "$inputs/lf.ged"
tr -d '\n' < "$scratch/base.ged" > "$inputs/cr.ged"
# Unknown tags (lines without a pattern) in every seventh person.
awk '{print} /^0 @I[0-9]*[07]@ INDI/ {printf "1 _UID X%d\r\n2 _SUB Y\r\n", NR}' \
  "$scratch/base.ged" > "$inputs/unknown.ged"
# A line without a level two thirds of the way in: the run ends there.
lines=$(wc -l < "$scratch/base.ged")
awk -v at=$((lines * 2 / 3)) '{print} NR == at {printf "this line has no level\r\n"}' \
  "$scratch/base.ged" > "$inputs/bad-line.ged"
# A second header two thirds of the way in, with a source of its own:
# what a definition stores from the header changes there.
awk -v at=$((lines * 2 / 3)) '/^0 / && NR >= at && !done { printf "0 HEAD\r\n1 SOUR SECOND\r\n"; done = 1 }
  { print }' "$scratch/base.ged" > "$inputs/second-head.ged"
# No TRLR and no line end after the last line.
head -c 1200000 "$scratch/base.ged" > "$inputs/cut.ged"
# A record over the 5000-byte buffer in the middle: the run ends there.
awk -v at=$((lines / 2)) '{print} NR == at {printf "0 @N999999@ NOTE big\r\n";
  for (i = 0; i < 60; i++) printf "1 CONT %0100d\r\n", i}' \
  "$scratch/base.ged" > "$inputs/big-record.ged"
# Records over the default 5000-byte buffer all through the file (notes
# of 6 to 15 KB before every fifth of some persons), for the runs with a
# larger --max-record: the workers read them with the run's limit.  And
# the same with one note of 32 KB two thirds in, over that limit: the
# run ends there with its message and status.
bignotes() {
  awk -v over="$1" -v at=$((lines * 2 / 3)) '
    function note(id, n,   i) {
      printf "0 @N%d@ NOTE big\r\n", id
      for (i = 0; i < n; i++) printf "1 CONT %0100d\r\n", i
    }
    /^0 @I[0-9]*3@ INDI/ && ++k % 5 == 0 { note(800000 + k, 60 + k % 80) }
    over && NR >= at && !done && /^0 / { note(900000, 300); done = 1 }
    { print }' "$scratch/base.ged"
}
bignotes 0 > "$scratch/large-records.ged"
bignotes 1 > "$scratch/over-limit.ged"

# ANSEL letters with their marks and, in every Bakker, a byte with no
# Unicode form, for the runs with --utf8 (and its note on standard error).
LC_ALL=C sed -e 's/^1 CHAR ASCII/1 CHAR ANSEL/' -e 's/Owen/O\xe8wen/g' \
  -e 's/Bakker/B\xe2akk\xb2r\x90/g' "$scratch/base.ged" > "$inputs/ansel.ged"
LC_ALL=C grep -q $'\x90' "$inputs/ansel.ged" || { echo "FAIL: ansel.ged was not made"; fail=1; }

# --- definitions -------------------------------------------------------
defs=$scratch/defs
mkdir -p "$defs"
bench=$src/bench/ged2flat.def
cp "$bench" "$defs/bench.def"
# The persons pattern without its init_record: values run on from one
# person to the next (the parallel walk must not be used).
grep -v '^1 - init_record TYPE=A' "$bench" > "$defs/no-init.def"
# Paged persons with a heading type.
sed -e 's/^1 define_record TYPE=A;FILE=persons.txt;FDLIM=|/1 define_record TYPE=A;FILE=persons.txt;FDLIM=|;LINES=40;HDNG=H/' \
    -e 's/^0 INDI/0 INDI/' "$bench" > "$defs/paged.def"
sed -i '2i 1 define_record TYPE=H;FILE=persons.txt;FDLIM=|\n1 define_field FIELD=1;DEFAULT=PERSONS' "$defs/paged.def"
# The text of the last note stored, and fetched into every person.
sed -e 's/^2 - put_field TYPE=N;FIELD=2;CONC=" "$/2 - put_field TYPE=N;FIELD=2;CONC=" ";STORE=Y/' \
    -e 's/^2 - put_field TYPE=A;FIELD=2$/2 - put_field TYPE=A;FIELD=2\n2 - put_field TYPE=A;FIELD=15;FETCH=2;TTYPE=N/' \
    "$bench" > "$defs/store-fetch.def"
# Persons written from the first woman on.
sed -e 's/^1 SEX$/1 SEX\n2 - selection_control TYPE=A;START=F/' "$bench" > "$defs/selection.def"
# Paging and output control as the workers take them, applied to the one
# page count and output control in file order: a heading before every
# record (LINES=1), pages longer than the first (LINES=150), the heading
# in a file of its own, a heading type never defined, persons from each
# woman on until the next man, until the first man, and both paged and
# selected (records switched off take no line).  Refused, for their
# output depends on more than that: a heading type some pattern writes,
# paged persons that are their own heading, FLUSH.
sed 's/LINES=40;/LINES=1;/' "$defs/paged.def" > "$defs/paged-every.def"
sed 's/LINES=40;/LINES=150;/' "$defs/paged.def" > "$defs/paged-long.def"
sed 's/^1 define_record TYPE=H;FILE=persons.txt;/1 define_record TYPE=H;FILE=heading.txt;/' \
  "$defs/paged.def" > "$defs/paged-apart.def"
sed 's/;HDNG=H/;HDNG=Z/' "$defs/paged.def" > "$defs/paged-no-heading.def"
sed 's/;HDNG=H//' "$defs/paged.def" > "$defs/paged-self.def"
sed -e 's/^1 - init_record TYPE=A$/1 - init_record TYPE=A\n1 - init_record TYPE=H/' \
    -e 's/^2 SURN$/2 SURN\n3 - put_field TYPE=H;FIELD=1/' "$defs/paged.def" > "$defs/paged-heading-written.def"
sed -e 's/^1 SEX$/1 SEX\n2 - selection_control TYPE=A;START=F;STOP=M/' "$bench" > "$defs/select-start-stop.def"
sed -e 's/^1 SEX$/1 SEX\n2 - selection_control TYPE=A;STOP=m/' "$bench" > "$defs/select-stop.def"
sed -e 's/^1 SEX$/1 SEX\n2 - selection_control TYPE=A;START=F;STOP=M/' "$defs/paged.def" > "$defs/paged-select.def"
sed -e 's/^1 SEX$/1 SEX\n2 - selection_control TYPE=A;START=M;FLUSH=F/' "$bench" > "$defs/select-flush.def"
# Values kept between records: the header's source stored and fetched
# into every person (the workers start after the header); the same field
# set without STORE, whose value the next put_record releases (refused);
# a value stored from every person and fetched into every family (left
# to the main thread from the first person on).
sed -e 's/^1 define_field FIELD=15$/1 define_field FIELD=15\n1 define_field FIELD=16/' \
    -e 's/^1 - put_xref TYPE=A;XREF=1$/1 - put_xref TYPE=A;XREF=1\n1 - put_field TYPE=A;FIELD=16;TTYPE=S;FETCH=1/' \
    "$bench" > "$defs/store-head.def"
awk '/^1 define_record TYPE=A;/ { print "1 define_record TYPE=S"; print "1 define_field FIELD=1" }
     /^0 INDI$/ { print "0 HEAD"; print "1 SOUR"; print "2 - put_field TYPE=S;FIELD=1;STORE=Y" }
     { print }' "$defs/store-head.def" > "$scratch/store-head" && mv "$scratch/store-head" "$defs/store-head.def"
sed 's/;STORE=Y$//' "$defs/store-head.def" > "$defs/held-unstored.def"
sed -e 's/^2 GIVN$/2 GIVN\n3 - put_field TYPE=S;FIELD=1;STORE=Y/' \
    -e 's/^1 WIFE$/1 WIFE\n2 - put_field TYPE=F;FIELD=8;TTYPE=S;FETCH=1/' "$bench" > "$defs/store-every.def"
awk '/^1 define_record TYPE=A;/ { print "1 define_record TYPE=S"; print "1 define_field FIELD=1" }
     { print }' "$defs/store-every.def" > "$scratch/store-every" && mv "$scratch/store-every" "$defs/store-every.def"

# Persons and families as CSV with header rows and ISO dates, families
# with ';' between cells.
sed -e 's/^1 define_record TYPE=A;FILE=persons.txt;FDLIM=|$/1 define_record TYPE=A;FILE=persons.csv;FORMAT=CSV;HEADER=Y/' \
    -e 's/^1 define_record TYPE=F;FILE=families.dat;RDLIM=CRLF$/1 define_record TYPE=F;FILE=families.csv;FDLIM=SEMICOLON;FORMAT=CSV;HEADER=Y/' \
    -e 's/^1 define_field FIELD=2$/1 define_field FIELD=2;TITLE=name, or text/' \
    -e 's/^3 - put_field TYPE=A;FIELD=6$/3 - put_field TYPE=A;FIELD=6;DATE=ISO/' \
    -e 's/^3 - order_field TYPE=F;FIELD=4;ORDER=7,6,5;PARSE=" ";DATE=Y$/3 - order_field TYPE=F;FIELD=4;ORDER=REVERSE;DATE=ISO/' \
    "$bench" > "$defs/csv.def"
[ "$(grep -cE 'FORMAT=CSV|DATE=ISO|TITLE=' "$defs/csv.def")" = 6 ] || { echo "FAIL: csv.def was not made"; fail=1; }
# Families to the screen, persons and notes to one shared file.
sed -e 's/FILE=families.dat;//' -e 's/FILE=notes.txt/FILE=persons.txt/' "$bench" > "$defs/shared.def"

# --- runs --------------------------------------------------------------
# same NAME INPUT DEF [OPTION...]: the run with threads and the run
# without must agree in every result.
same() {
  local name=$1 input=$2 def=$3 a=$scratch/run/$1/threads b=$scratch/run/$1/plain
  shift 3
  mkdir -p "$a" "$b"
  (cd "$a" && "$g2f" "$@" "$input" "$def" > ../threads.out 2> ../threads.err; echo $? > ../threads.status)
  (cd "$b" && GEDCOM_THREADS=0 "$g2f" "$@" "$input" "$def" > ../plain.out 2> ../plain.err; echo $? > ../plain.status)
  local d=$scratch/run/$name k
  for k in out err status; do
    cmp -s "$d/threads.$k" "$d/plain.$k" || { echo "FAIL: $name: $k differs"; fail=1; }
  done
  diff -r "$a" "$b" > /dev/null || { echo "FAIL: $name: output files differ"; diff -rq "$a" "$b" | head -5; fail=1; }
}

for input in "$inputs"/*.ged; do
  same "$(basename "$input" .ged)" "$input" "$defs/bench.def"
done
# --utf8: the values converted, and the count of characters written as
# U+FFFD summed over the workers' chunks as over the records of one
# thread.
same utf8-ansel "$inputs/ansel.ged" "$defs/bench.def" --utf8
same utf8-ansel-csv "$inputs/ansel.ged" "$defs/csv.def" --utf8
same utf8-bad-line "$inputs/bad-line.ged" "$defs/bench.def" --utf8 --charset=ANSEL
grep -q 'were written as U+FFFD' "$scratch/run/utf8-ansel/plain.err" ||
  { echo "FAIL: utf8-ansel: no note of the characters written as U+FFFD"; fail=1; }
# --max-record: records of every size up to the limit read by the
# workers, and one over it reported in its place.
same max-record-large "$scratch/large-records.ged" "$defs/bench.def" --max-record=20000
same max-record-over "$scratch/over-limit.ged" "$defs/bench.def" --max-record=20000
same max-record-plain "$inputs/plain.ged" "$defs/bench.def" --max-record=1048576
[ "$(cat "$scratch/run/max-record-large/plain.status")" = 0 ] ||
  { echo "FAIL: max-record-large: the records under the limit were not all read"; fail=1; }
[ "$(cat "$scratch/run/max-record-over/plain.status")" != 0 ] && [ -s "$scratch/run/max-record-over/plain.err" ] ||
  { echo "FAIL: max-record-over: the record over the limit was not reported"; fail=1; }
for def in "$defs"/*.def; do
  same "def-$(basename "$def" .def)" "$inputs/unknown.ged" "$def"
done

same store-second-head "$inputs/second-head.ged" "$defs/store-head.def"
same paged-select-cr "$inputs/cr.ged" "$defs/paged-select.def"
# With --utf8 the replacement count's stream sits beside the notes; a CSV
# type paged and selected lays its rows and headings as CSV.
same utf8-paged-select "$inputs/ansel.ged" "$defs/paged-select.def" --utf8
sed -e 's/^1 define_record TYPE=A;FILE=persons.csv;FORMAT=CSV;HEADER=Y$/1 define_record TYPE=A;FILE=persons.csv;FORMAT=CSV;HEADER=Y;LINES=30;HDNG=H/' \
    -e 's/^1 SEX$/1 SEX\n2 - selection_control TYPE=A;START=F;STOP=M/' "$defs/csv.def" > "$scratch/csv-paged.def"
sed -i '2i 1 define_record TYPE=H;FILE=persons.csv\n1 define_field FIELD=1;DEFAULT=PERSONS' "$scratch/csv-paged.def"
[ "$(grep -cE 'LINES=30;HDNG=H|TYPE=H;FILE|selection_control' "$scratch/csv-paged.def")" = 3 ] ||
  { echo "FAIL: csv-paged.def was not made"; fail=1; }
same csv-paged-select "$inputs/unknown.ged" "$scratch/csv-paged.def"
same utf8-csv-paged-select "$inputs/ansel.ged" "$scratch/csv-paged.def" --utf8

# takes_workers NAME DEF: the workers convert the records of DEF.  Seen as
# more threads started (strace's count of clone calls) than for its twin
# with one pattern more, which no record meets and whose FLUSH makes the
# workers refuse the definition (the twin is converted with the reader
# ahead: one thread where the workers are at least two).
takes_workers() {
  local name=$1 def=$2 twin=$scratch/twin-$1.def dir=$scratch/clones/$1 a b
  { cat "$def"; printf '0 _NONE\n1 - selection_control TYPE=A;FLUSH=X\n'; } > "$twin"
  mkdir -p "$dir"
  a=$(cd "$dir" && strace -f -qq -e trace=clone,clone3 -o "$dir/trace" "$g2f" "$inputs/plain.ged" "$def" \
      > /dev/null 2>&1; grep -cE 'clone3?\(' "$dir/trace")
  b=$(cd "$dir" && strace -f -qq -e trace=clone,clone3 -o "$dir/trace" "$g2f" "$inputs/plain.ged" "$twin" \
      > /dev/null 2>&1; grep -cE 'clone3?\(' "$dir/trace")
  [ "$a" -gt "$b" ] || { echo "FAIL: $name: the workers did not take it ($a threads, $b without them)"; fail=1; }
}
if command -v strace >/dev/null 2>&1 && strace -f -qq -o /dev/null true 2>/dev/null; then
  for def in paged paged-every paged-long paged-apart paged-no-heading select-start-stop \
             select-stop paged-select store-head; do
    takes_workers "$def" "$defs/$def.def"
  done
  takes_workers csv-paged "$scratch/csv-paged.def"
else
  echo "note: strace is not installed or cannot trace here: which definitions the workers take is not checked"
fi

corpus=$src/../shared/corpus
if [ -d "$corpus" ]; then
  while IFS= read -r -d '' f; do
    [ "$(stat -c %s "$f")" -gt 300000 ] || continue
    same "corpus-$(basename "$f")" "$f" "$src/examples/g2f-persons/persons.def"
    # Most of these need a larger record buffer to be read to their end.
    same "corpus-max-$(basename "$f")" "$f" "$src/examples/g2f-persons/persons.def" \
      --max-record=16777216
  done < <(find "$corpus" -type f \( -iname '*.ged' -o -iname '*.gedcom' \) -print0)
fi

[ "$fail" = 0 ] && echo "ok: ged2flat with and without worker threads agree"
exit "$fail"
