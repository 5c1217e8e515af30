#!/usr/bin/env bash
# Instruction profile of ged2flat and flat2ged with valgrind's callgrind,
# on the benchmark inputs (bench/run.sh).  Counting instructions instead of
# sampling time keeps the figures stable on a busy machine, so a profile
# taken before a change and one taken after compare directly.
#
#   bash bench/profile.sh [SIZE]      SIZE: 10M, 100M (default) or 1G
#
# Builds Release with debug information in build-bench-prof (the same
# optimisation as the benchmark, plus symbols and line tables), generates
# the inputs into $BENCH_DIR/SIZE when they are missing (the same files as
# bench/run.sh makes), runs each program once under callgrind, and writes
# to $BENCH_DIR/profile-SIZE/:
#   PROGRAM.callgrind        the raw profile (callgrind_annotate, kcachegrind)
#   PROGRAM.functions.txt    instructions by function (self)
#   PROGRAM.inclusive.txt    instructions by function (inclusive)
#   PROGRAM.lines.txt        the same with annotated source lines
#   PROGRAM.perf             a perf cpu-clock profile, when perf can sample
# and prints the top of both function tables.  Callgrind runs the program
# about 50 times slower than normal: 100M takes some minutes per program.
#
# Environment: BENCH_DIR (/tmp/gedcom-bench), BENCH_SEED (20240101),
# BENCH_PROF_BUILD (build-bench-prof), PROFILE_TOP (25 lines).
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-100M}
work=${BENCH_DIR:-/tmp/gedcom-bench}
seed=${BENCH_SEED:-20240101}
build=${BENCH_PROF_BUILD:-$src/build-bench-prof}
top=${PROFILE_TOP:-25}
case $size in
  10M) bytes=10000000 ;; 100M) bytes=100000000 ;; 1G) bytes=1000000000 ;;
  *) echo "profile: unknown size $size (use 10M, 100M, 1G)" >&2; exit 2 ;;
esac
command -v valgrind >/dev/null || { echo "profile: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEDCOM_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-g" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
mkdir -p "$build/bench-tools"
gen=$build/bench-tools/gen
"${CXX:-g++}" -std=c++20 -O2 -o "$gen" "$src/bench/gen.cpp"

dir=$work/$size
out=$work/profile-$size
mkdir -p "$dir" "$out/g2f"
# Same stamp as bench/run.sh, so that the two scripts share their inputs.
gen_sum=$(cksum < "$src/bench/gen.cpp" | cut -d' ' -f1)
for pair in "ged input.ged" "flat people.tsv"; do
  set -- $pair
  stamp="gen=$gen_sum mode=$1 target=$bytes seed=$seed"
  if [ ! -f "$dir/$2" ] || [ "$(head -1 "$dir/$2.info" 2>/dev/null)" != "$stamp" ]; then
    summary=$("$gen" "$1" "$bytes" "$seed" "$dir/$2")
    printf '%s\n%s\n' "$stamp" "$summary" > "$dir/$2.info"
  fi
done

# table FILE: the function lines of a callgrind_annotate listing, with the
# binary's name and the source folder dropped and the entries that only
# repeat a function (inlined copies, the start-up frames) left out.
table() {
  sed -n '/^Ir  *file:function/,/^-- Auto-annotated/p' "$1" | grep -E '^ *[0-9]' |
    grep -vE '\?\?\?:|\(below main\)|libc-start|libc_start_call_main' |
    sed -E 's/ \[[^]]*\]$//; s| '"$src"'/| |' |
    awk '{key = $0; sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", key); if (!seen[key]++) print}' |
    head -n "$top"
}

annotate() { # annotate NAME INPUT_FILE
  callgrind_annotate --inclusive=no "$out/$1.callgrind" > "$out/$1.functions.txt"
  callgrind_annotate --inclusive=yes "$out/$1.callgrind" > "$out/$1.inclusive.txt"
  callgrind_annotate --auto=yes --context=2 "$out/$1.callgrind" > "$out/$1.lines.txt"
  local total bytes
  total=$(sed -n 's/^ *\([0-9,]*\) .*PROGRAM TOTALS.*/\1/p' "$out/$1.functions.txt" | head -1 | tr -d ,)
  bytes=$(stat -c %s "$2")
  echo "== $1: $total instructions, $(awk "BEGIN{printf \"%.1f\", $total/$bytes}") per input byte"
  echo "-- by function, self"
  table "$out/$1.functions.txt"
  echo "-- by function, inclusive"
  table "$out/$1.inclusive.txt"
}

echo "== ged2flat on $dir/input.ged"
(cd "$out/g2f" && valgrind --tool=callgrind --callgrind-out-file="$out/ged2flat.callgrind" \
  "$build/ged2flat/ged2flat" "$dir/input.ged" "$src/bench/ged2flat.def" 2> "$out/ged2flat.valgrind.txt" >/dev/null) || true
annotate ged2flat "$dir/input.ged"
rm -f "$out"/g2f/*

echo "== flat2ged on $dir/people.tsv"
(cd "$dir" && valgrind --tool=callgrind --callgrind-out-file="$out/flat2ged.callgrind" \
  "$build/flat2ged/flat2ged" "$out/out.ged" "$src/bench/flat2ged.def" 2> "$out/flat2ged.valgrind.txt" >/dev/null) || true
annotate flat2ged "$dir/people.tsv"
rm -f "$out/out.ged"
# A time profile as well, where perf can sample the software clock (it
# can in a virtual machine without hardware counters): instruction counts
# understate some library routines (vector string functions) and overstate
# others (rep-prefixed memset counts every byte), so the two views
# complement each other.
if command -v perf >/dev/null && perf record -q -e cpu-clock -o /dev/null true >/dev/null 2>&1; then
  perf_top() { # perf_top NAME
    echo "== $1: share of time by function (perf, cpu-clock samples)"
    perf report -i "$out/$1.perf" --no-children --sort symbol --stdio 2>/dev/null |
      grep -E '^ +[0-9]' | head -n "$top" | sed 's/ *- *- *$//'
  }
  (cd "$out/g2f" && perf record -q -e cpu-clock -F 2000 -o "$out/ged2flat.perf" \
    "$build/ged2flat/ged2flat" "$dir/input.ged" "$src/bench/ged2flat.def" >/dev/null 2>&1) || true
  rm -f "$out"/g2f/*
  perf_top ged2flat
  (cd "$dir" && perf record -q -e cpu-clock -F 2000 -o "$out/flat2ged.perf" \
    "$build/flat2ged/flat2ged" "$out/out.ged" "$src/bench/flat2ged.def" >/dev/null 2>&1) || true
  rm -f "$out/out.ged"
  perf_top flat2ged
fi
echo "profiles in $out"
