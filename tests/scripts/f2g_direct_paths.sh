#!/usr/bin/env bash
# flat2ged writes the lines of a type whose template walk only fills
# straight from a plan of output lines, and forms the usual names and
# dates without the general steps; the test build also has a flat2ged
# that fills, prunes and writes a template copy for every line with the
# general steps alone (tests/tree/flat2ged,
# tests/drivers/f2g_tree_driver.cpp).  Both must give the same output
# files, standard output, standard error and exit status on every
# end-to-end case of flat2ged and on generated persons files bent in the
# ways that matter to the conversion of a line (line ends, NUL bytes, too
# few or too many fields, blank values, names and dates near their usual
# shapes, a long line, an identifier that cannot be one), with and
# without worker threads.
#
# Usage: f2g_direct_paths.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
direct=$build/flat2ged/flat2ged
tree=$build/tests/tree/flat2ged
for b in "$direct" "$tree"; do
  [ -x "$b" ] || { echo "FAIL: program $b is missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# run_both NAME SETUP: SETUP (a function) fills the folder it is given;
# each program runs there on its own fresh copy, from the same path, so
# that messages naming files are the same; then everything is compared.
run_both() {
  local name=$1 setup=$2 which
  for which in direct tree; do
    rm -rf "$scratch/run"
    mkdir -p "$scratch/run"
    (cd "$scratch/run" && "$setup")
    local bin=$direct
    [ "$which" = tree ] && bin=$tree
    (cd "$scratch/run" && run_program "$bin" > .stdout 2> .stderr; echo $? > .status)
    rm -rf "${scratch:?}/$which"
    mv "$scratch/run" "$scratch/$which"
  done
  if ! diff -r "$scratch/direct" "$scratch/tree" > "$scratch/diff" 2>&1; then
    echo "FAIL: $name: the direct and the filled conversion differ"
    head -20 "$scratch/diff"
    fail=1
  fi
}

# --- the end-to-end cases -------------------------------------------------
case_dir=
case_setup() {
  local f
  for f in "$case_dir"/* "$case_dir"/.[!.]*; do
    [ -e "$f" ] || continue
    case $(basename "$f") in args|stdin|setup.sh|expected) ;; *) cp -R "$f" . ;; esac
  done
  if [ -f "$case_dir/setup.sh" ]; then bash "$case_dir/setup.sh" > /dev/null 2>&1; fi
  return 0
}
case_program() {
  local args=() line input=/dev/null
  if [ -f "$case_dir/args" ]; then
    while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/args"
  fi
  [ -f "$case_dir/stdin" ] && input=$case_dir/stdin
  timeout 60 "$1" "${args[@]}" < "$input"
}
cases=0
for case_dir in "$src"/tests/e2e/flat2ged/*/; do
  case_dir=${case_dir%/}
  run_program() { case_program "$@"; }
  run_both "e2e $(basename "$case_dir")" case_setup
  cases=$((cases + 1))
done

# --- generated persons ----------------------------------------------------
gen=$scratch/gen
"${CXX:-c++}" -std=c++20 -O1 -o "$gen" "$src/bench/gen.cpp" || { echo "FAIL: gen does not build"; exit 1; }
"$gen" flat 400000 7 "$scratch/base.tsv" > /dev/null
lines=$(wc -l < "$scratch/base.tsv")
inputs=$scratch/in
mk() { mkdir -p "$inputs/$1"; cat > "$inputs/$1/people.tsv"; }
mk plain < "$scratch/base.tsv"
sed 's/$/\r/' "$scratch/base.tsv" | mk crlf
awk '{print} NR % 97 == 0 {printf "I%d\tNul\tA\000B\tF\n", NR}' "$scratch/base.tsv" | mk nul
awk '{print} NR % 51 == 0 {print "I9\tOnly"; print "I8\ta\tb\tc\td\te\tf\tg\th\ti\tj\tk\tl"}' \
  "$scratch/base.tsv" | mk odd-fields
awk -F'\t' 'BEGIN {OFS = "\t"} NR % 7 == 0 {$3 = "  "; $5 = " "; $6 = "\t"} NR % 11 == 0 {$5 = "13/1/"; $2 = "/"} {print}' \
  "$scratch/base.tsv" | mk blanks
awk -F'\t' 'BEGIN {OFS = "\t"} NR % 5 == 0 {$3 = $3 "  Jr"} NR % 6 == 0 {$2 = "van " $2}
  NR % 9 == 0 {$3 = $3 " "} NR % 13 == 0 {$5 = "13/01/1900"} NR % 17 == 0 {$7 = "00/15/2000"}
  NR % 19 == 0 {$3 = "a b c d e f g h i"} NR % 23 == 0 {$3 = "a b c d e f g h i j"}
  NR % 29 == 0 {$5 = "1/02/1763"; $7 = "10/02/17630"} {print}' \
  "$scratch/base.tsv" | mk name-date-shapes
awk -v at=$((lines / 2)) '{print} NR == at {s = "I0\tLong"; for (i = 0; i < 700; i++) s = s "\tfield" i; print s}' \
  "$scratch/base.tsv" | mk long-line
awk -v at=$((lines * 3 / 4)) '{print} NR == at {print "I_MUCH_TOO_LONG_TO_BE_ONE\tLong"}' \
  "$scratch/base.tsv" | mk bad-xref

bench=$src/bench/flat2ged.def
defs=$scratch/defs
mkdir -p "$defs"
cp "$bench" "$defs/bench.def"
sed -e 's/^1 define_field FIELD=1$/1 define_field FIELD=1;START=0;LENGTH=6/' "$bench" > "$defs/fixed.def"
sed -e 's/^3 - field_to_ged FIELD=5;DATE=213;SEP=\/$/3 - field_to_ged FIELD=5;DATE=ISO/' "$bench" > "$defs/iso.def"

input_dir= def= threads=
gen_setup() { cp "$input_dir/people.tsv" . && cp "$def" def.ged; }
gen_program() {
  if [ "$threads" = 0 ]; then GEDCOM_THREADS=0 "$1" out.ged def.ged; else "$1" out.ged def.ged; fi
}
run_program() { gen_program "$@"; }
for input_dir in "$inputs"/*; do
  for def in "$defs"/*.def; do
    for threads in 0 default; do
      run_both "$(basename "$input_dir") with $(basename "$def"), threads $threads" gen_setup
    done
  done
done

[ "$fail" = 0 ] && echo "ok: $cases end-to-end cases and the generated inputs give the same results both ways"
exit "$fail"
