#!/usr/bin/env bash
# Both programs on 50 MB bench inputs, for the ThreadSanitizer build
# (registered as a test there only): the GEDCOM file and the persons file
# that bench/gen.cpp makes with the bench's seed, converted with the
# bench's definitions (bench/ged2flat.def, bench/flat2ged.def), once with
# the worker threads and once with GEDCOM_THREADS=0.  Every run must end
# with status 0 and an empty standard error (a ThreadSanitizer report goes
# there), and the two runs of a program must write the same files.
#
# The inputs are kept in BUILD_DIR/tsan-bench and made again only when
# the generator changed; the outputs are removed when the test passes.
#
# Usage: tsan_bench.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
bytes=50000000
seed=20240101
work=$build/tsan-bench
mkdir -p "$work"
# Stop at the first report, with a status of its own.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"

fail=0
report() { echo "FAIL: $*"; fail=1; }

# The generator, built plainly (it is not under test) with the build's
# compiler.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
gen=$work/gen
if [ ! -x "$gen" ] || [ "$src/bench/gen.cpp" -nt "$gen" ]; then
  "${cxx:-c++}" -std=c++20 -O2 -o "$gen" "$src/bench/gen.cpp" || { echo "FAIL: gen"; exit 1; }
  rm -f "$work/input.ged" "$work/people.tsv"
fi
[ -f "$work/input.ged" ] || "$gen" ged $bytes $seed "$work/input.ged" >/dev/null ||
  { echo "FAIL: gen ged"; exit 1; }
[ -f "$work/people.tsv" ] || "$gen" flat $bytes $seed "$work/people.tsv" >/dev/null ||
  { echo "FAIL: gen flat"; exit 1; }

# run NAME DIR [VAR=VALUE] PROGRAM ARGS...: runs in DIR; checks status
# and standard error.
run() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && env "$@" >"$work/$name.out" 2>"$work/$name.err")
  local status=$?
  [ "$status" = 0 ] || report "$name: exit status $status"
  if [ -s "$work/$name.err" ]; then
    report "$name: standard error:"
    head -60 "$work/$name.err"
  fi
}

g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
outs="persons.txt families.dat notes.txt"
for mode in threads single; do
  rm -rf "$work/g2f-$mode"
  mkdir -p "$work/g2f-$mode"
done
run g2f-threads "$work/g2f-threads" "$g2f" "$work/input.ged" "$src/bench/ged2flat.def"
run g2f-single "$work/g2f-single" GEDCOM_THREADS=0 "$g2f" "$work/input.ged" "$src/bench/ged2flat.def"
for f in $outs; do
  cmp -s "$work/g2f-threads/$f" "$work/g2f-single/$f" ||
    report "ged2flat: $f differs with GEDCOM_THREADS=0"
done

# flat2ged reads people.tsv from the folder it runs in.
rm -f "$work/out-threads.ged" "$work/out-single.ged"
run f2g-threads "$work" "$f2g" out-threads.ged "$src/bench/flat2ged.def"
run f2g-single "$work" GEDCOM_THREADS=0 "$f2g" out-single.ged "$src/bench/flat2ged.def"
cmp -s "$work/out-threads.ged" "$work/out-single.ged" ||
  report "flat2ged: out.ged differs with GEDCOM_THREADS=0"

if [ $fail = 0 ]; then
  rm -rf "$work/g2f-threads" "$work/g2f-single" "$work/out-threads.ged" "$work/out-single.ged"
fi
exit $fail
