#!/usr/bin/env bash
# flat2ged on input files large enough to be converted by worker threads
# gives exactly what it gives with threads turned off (GEDCOM_THREADS=0):
# the same GEDCOM file, standard output, standard error and exit status.
#
# The persons files are generated (bench/gen.cpp) and then bent in the
# ways that make the workers hand lines back to the main thread or stop:
# other line ends, a last line without its line end, short and empty
# lines that are passed over, a line longer than the read buffer, NUL
# bytes, lines with too few or too many fields.  The definitions are the
# benchmark's and variants with fixed fields, two types, and a handler
# other than field_to_ged in the template, which workers must leave alone;
# besides, header lines passed over with SKIP, and the same persons as a
# CSV file (FORMAT=CSV, quoted values with line ends); and an identifier
# that cannot be one.
#
# Usage: f2g_parallel.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
f2g=$build/flat2ged/flat2ged
[ -x "$f2g" ] || { echo "FAIL: program $f2g is missing"; exit 1; }
scratch=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "scratch: $scratch"
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
fail=0

gen=$scratch/gen
"${CXX:-c++}" -std=c++20 -O1 -o "$gen" "$src/bench/gen.cpp" || { echo "FAIL: gen does not build"; exit 1; }
"$gen" flat 1500000 11 "$scratch/base.tsv" > /dev/null
lines=$(wc -l < "$scratch/base.tsv")

# --- inputs: each one a folder with its people.tsv ------------------------
inputs=$scratch/in
mk() { mkdir -p "$inputs/$1"; cat > "$inputs/$1/people.tsv"; }
mk plain < "$scratch/base.tsv"
sed 's/$/\r/' "$scratch/base.tsv" | mk crlf
head -c 1300000 "$scratch/base.tsv" | mk cut
awk -v at=$((lines * 2 / 3)) '{print} NR == at {print "ab"}' "$scratch/base.tsv" | mk short-line
awk -v at=$((lines / 2)) '{print} NR == at {s = "I0\tLong"; for (i = 0; i < 700; i++) s = s "\tfield" i; print s}' \
  "$scratch/base.tsv" | mk long-line
awk '{print} NR % 997 == 0 {printf "I%d\tNul\tA\000B\tF\n", NR}' "$scratch/base.tsv" | mk nul
awk '{print} NR % 501 == 0 {print "I9\tOnly"; print "I8\ta\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl"}' \
  "$scratch/base.tsv" | mk odd-fields
awk '{print} NR % 300 == 0 {print ""}' "$scratch/base.tsv" | mk empty-lines
# The same persons as CSV after a header row, with quoted places holding
# commas, doubled quotes and line ends, so that chunk boundaries fall
# inside quoted values.
awk -F'\t' 'BEGIN {OFS = ","; print "id,given,surname,sex,born,place,died,dplace,famc,fams"}
  {
    sub(/\r$/, "")
    for (i = 1; i <= NF; i++) {
      v = $i
      if (i == 6) v = v (NR % 3 == 0 ? "\r\nline \"two\"" : ", " NR)
      if (v ~ /[,"\r\n]/) { gsub(/"/, "\"\"", v); v = "\"" v "\"" }
      $i = v
    }
    printf "%s\r\n", $0
  }' "$scratch/base.tsv" | mk csv
# An identifier too long to be one, far into the file: the run stops there
# with the same message, after the same records.
awk -v at=$((lines * 3 / 4)) '{print} NR == at {print "I_MUCH_TOO_LONG_TO_BE_ONE\tLong"}' \
  "$scratch/base.tsv" | mk bad-xref

# --- definitions ----------------------------------------------------------
defs=$scratch/defs
mkdir -p "$defs"
csvdefs=$scratch/csvdefs
mkdir -p "$csvdefs"
bench=$src/bench/flat2ged.def
cp "$bench" "$defs/bench.def"
# Fixed fields: the workers only take lines cut in place.
sed -e 's/^1 define_field FIELD=1$/1 define_field FIELD=1;START=0;LENGTH=6/' "$bench" > "$defs/fixed.def"
# The same file read again as a second type with its own template.
sed -e 's/^0 HEAD$/1 define_record TYPE=B;FILE=people.tsv;FDLIM=TAB;NODE=NOTE\n1 define_field FIELD=1\n1 define_field FIELD=2\n&/' \
    -e 's/^0 TRLR$/0 OUTPUT\n1 NOTE\n2 - field_to_ged XREF=1\n2 CONT\n3 - field_to_ged FIELD=2\n0 TRLR/' \
    "$bench" > "$defs/two-types.def"
# A handler other than field_to_ged in the template: each line defines
# one more field.
sed -e 's/^2 SEX$/2 SEX\n3 - define_field FIELD=11/' "$bench" > "$defs/other-handler.def"

# The CSV file, which stays on one thread.
sed -e 's/^1 define_record .*$/1 define_record TYPE=A;FILE=people.tsv;FORMAT=CSV;SKIP=1;NODE=INDI/' \
    "$bench" > "$csvdefs/csv.def"
# Header lines passed over before the workers start.
sed -e 's/^1 define_record .*$/1 define_record TYPE=A;FILE=people.tsv;FDLIM=TAB;SKIP=3;NODE=INDI/' \
    "$bench" > "$csvdefs/skip.def"

# --- runs -----------------------------------------------------------------
# same NAME INPUTDIR DEF: the run with threads and the run without must
# agree in every result.
same() {
  local name=$1 input=$2 def=$3 d=$scratch/run/$1 k
  mkdir -p "$d/threads" "$d/plain"
  cp "$input/people.tsv" "$d/threads/"
  cp "$input/people.tsv" "$d/plain/"
  (cd "$d/threads" && "$f2g" out.ged "$def" > ../threads.out 2> ../threads.err; echo $? > ../threads.status)
  (cd "$d/plain" && GEDCOM_THREADS=0 "$f2g" out.ged "$def" > ../plain.out 2> ../plain.err; echo $? > ../plain.status)
  for k in out err status; do
    cmp -s "$d/threads.$k" "$d/plain.$k" || { echo "FAIL: $name: $k differs"; fail=1; }
  done
  cmp -s "$d/threads/out.ged" "$d/plain/out.ged" || { echo "FAIL: $name: out.ged differs"; fail=1; }
  rm -rf "$d/threads" "$d/plain"
}

for input in "$inputs"/*; do
  same "$(basename "$input")" "$input" "$defs/bench.def"
done
for def in "$defs"/*.def; do
  same "def-$(basename "$def" .def)" "$inputs/odd-fields" "$def"
done
same csv "$inputs/csv" "$csvdefs/csv.def"
same skip "$inputs/empty-lines" "$csvdefs/skip.def"

# The identifier's message names its line, with threads as without.
want="flat2ged: people.tsv:$((lines * 3 / 4 + 1)): the cross-reference \"I_MUCH_TOO_LONG_TO_BE_ONE\""
grep -qF "$want" "$scratch/run/bad-xref/threads.err" && [ "$(cat "$scratch/run/bad-xref/threads.status")" = 255 ] ||
  { echo "FAIL: bad-xref: $(cat "$scratch/run/bad-xref/threads.err")"; fail=1; }

[ "$fail" = 0 ] && echo "ok: flat2ged with and without worker threads agree"
exit "$fail"
