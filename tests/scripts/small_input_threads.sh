#!/usr/bin/env bash
# An input of 256 KiB or less (four chunks of the parallel conversion) is
# converted without a single thread being started:
# no worker, no reader ahead, no writer behind.  Threads are seen as the
# clone calls strace reports for the process, beyond those of the same run
# with GEDCOM_THREADS=0; a large input must show them, so that a strace
# that sees none cannot pass the test.  Checked
# for ged2flat (also with --max-record, and with a definition the
# workers refuse, which would use the reader ahead) and for flat2ged.
#
# Usage: small_input_threads.sh BUILD_DIR SOURCE_DIR (exit 77: no strace)
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
for p in "$g2f" "$f2g"; do
  [ -x "$p" ] || { echo "FAIL: program $p is missing"; exit 1; }
done
if ! command -v strace >/dev/null 2>&1 || ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "skipped: strace is not installed or cannot trace here"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

gen=$scratch/gen
"${CXX:-c++}" -std=c++20 -O1 -o "$gen" "$src/bench/gen.cpp" || { echo "FAIL: gen does not build"; exit 1; }
# 262144 bytes: the largest input converted without threads.
"$gen" ged 270000 3 "$scratch/one.ged" > /dev/null
head -c 262144 "$scratch/one.ged" > "$scratch/chunk.ged"
"$gen" ged 400000 3 "$scratch/large.ged" > /dev/null
printf '0 HEAD\r\n0 @I1@ INDI\r\n1 NAME A /B/\r\n0 TRLR\r\n' > "$scratch/tiny.ged"
mkdir -p "$scratch/f2g-small" "$scratch/f2g-large"
"$gen" flat 2000 3 "$scratch/f2g-small/people.tsv" > /dev/null
"$gen" flat 400000 3 "$scratch/f2g-large/people.tsv" > /dev/null
# STORE and FETCH: its first record is converted before the workers
# would start, and its records are left to the main thread.
sed -e 's/^2 - put_field TYPE=N;FIELD=2;CONC=" "$/2 - put_field TYPE=N;FIELD=2;CONC=" ";STORE=Y/' \
    -e 's/^2 - put_field TYPE=A;FIELD=2$/2 - put_field TYPE=A;FIELD=2\n2 - put_field TYPE=A;FIELD=15;FETCH=2;TTYPE=N/' \
    "$src/bench/ged2flat.def" > "$scratch/store-fetch.def"

# clones DIR ENV CMD...: the threads CMD starts in DIR with the variable
# setting ENV (strace's count of clone calls).
clones() {
  local dir=$1 setting=$2
  shift 2
  mkdir -p "$dir"
  (cd "$dir" && env $setting strace -f -qq -e trace=clone,clone3 -o "$scratch/trace" "$@" \
    > /dev/null 2>&1)
  grep -cE 'clone3?\(' "$scratch/trace"
}

# threads NAME WANT DIR CMD...: runs CMD in DIR under strace and checks
# whether it started threads (WANT: none or some) beyond those of a run
# with GEDCOM_THREADS=0 (a sanitizer's runtime has threads of its own).
threads() {
  local name=$1 want=$2 dir=$3
  shift 3
  local n base
  n=$(clones "$dir" GEDCOM_THREADS=1 "$@")
  base=$(clones "$dir" GEDCOM_THREADS=0 "$@")
  if [ "$want" = none ] && [ "$n" != "$base" ]; then
    echo "FAIL: $name started $((n - base)) threads"
    fail=1
  elif [ "$want" = some ] && [ "$n" -le "$base" ]; then
    echo "FAIL: $name started no thread (is strace seeing them?)"
    fail=1
  fi
}

def=$src/bench/ged2flat.def
threads "ged2flat, 43 bytes" none "$scratch/a" "$g2f" "$scratch/tiny.ged" "$def"
threads "ged2flat, 256 KiB" none "$scratch/b" "$g2f" "$scratch/chunk.ged" "$def"
threads "ged2flat --max-record, 256 KiB" none "$scratch/c" \
  "$g2f" --max-record=16777216 "$scratch/chunk.ged" "$def"
threads "ged2flat STORE/FETCH, 256 KiB" none "$scratch/d" \
  "$g2f" "$scratch/chunk.ged" "$scratch/store-fetch.def"
threads "flat2ged, small input" none "$scratch/f2g-small" "$f2g" out.ged "$src/bench/flat2ged.def"
threads "ged2flat, large input" some "$scratch/e" "$g2f" "$scratch/large.ged" "$def"
threads "ged2flat STORE/FETCH, large input" some "$scratch/f" \
  "$g2f" "$scratch/large.ged" "$scratch/store-fetch.def"
threads "flat2ged, large input" some "$scratch/f2g-large" "$f2g" out.ged "$src/bench/flat2ged.def"

# Workers are counted from the processors the process may use: limited by
# taskset to three of them, a large input starts fewer threads than with
# all (where the machine has more than three and taskset can limit it).
if command -v taskset >/dev/null 2>&1 && [ "$(nproc 2>/dev/null || echo 1)" -gt 3 ] &&
   taskset -c 0-2 true 2>/dev/null; then
  all=$(clones "$scratch/g" GEDCOM_THREADS=1 "$g2f" "$scratch/large.ged" "$def")
  few=$(clones "$scratch/g" GEDCOM_THREADS=1 taskset -c 0-2 "$g2f" "$scratch/large.ged" "$def")
  if [ "$few" -ge "$all" ]; then
    echo "FAIL: ged2flat on 3 of the processors started $few threads, on all of them $all"
    fail=1
  fi
fi

[ "$fail" = 0 ] && echo "ok: small inputs start no thread, large ones do"
exit "$fail"
