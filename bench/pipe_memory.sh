#!/usr/bin/env bash
# Peak memory of ged2flat reading its GEDCOM through a pipe, beside the
# same input read from the file: the benchmark's 1 GB input (bench/run.sh
# makes it, and this script makes it the same way when it is missing) is
# converted with the bench definition by `ged2flat FILE` and by
# `cat FILE | ged2flat -`, each measured with /usr/bin/time -f %M (the
# program's own peak resident set, in KB), with threads and with
# GEDCOM_THREADS=0.  The outputs of the two runs are compared byte for byte.
# Target: the pipe run's peak at most 1 MB (1024 KB) above the file run's
# (with threads the file run has workers and the pipe run, on one thread,
# none, so the pipe takes less).
#
#   bash bench/pipe_memory.sh [SIZE]      SIZE: 10M, 100M or 1G (default)
#
# Environment: BENCH_DIR (/tmp/gedcom-bench), BENCH_SEED (20240101),
# BENCH_BUILD (build-bench in the source tree), BENCH_GED2FLAT (measure
# this binary instead of building).
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
size=${1:-1G}
work=${BENCH_DIR:-/tmp/gedcom-bench}
seed=${BENCH_SEED:-20240101}
build=${BENCH_BUILD:-$src/build-bench}
T_SPREAD_KB=1024
case $size in
  10M) bytes=10000000 ;; 100M) bytes=100000000 ;; 1G) bytes=1000000000 ;;
  *) echo "pipe_memory: unknown size $size (use 10M, 100M, 1G)" >&2; exit 2 ;;
esac
[ -x /usr/bin/time ] || { echo "pipe_memory: /usr/bin/time (GNU time) is missing; tools/deps.sh installs it" >&2; exit 1; }

if [ -n "${BENCH_GED2FLAT:-}" ]; then
  g2f=$(realpath "$BENCH_GED2FLAT")
else
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEDCOM_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  g2f=$build/ged2flat/ged2flat
fi
tools=$build/bench-tools
mkdir -p "$tools"
if [ ! -x "$tools/gen" ] || [ "$src/bench/gen.cpp" -nt "$tools/gen" ]; then
  "${CXX:-g++}" -std=c++20 -O2 -Wall -Wextra -Wshadow -Werror -o "$tools/gen" "$src/bench/gen.cpp"
fi

# The input, made as bench/run.sh makes it (and reused when it did).
dir=$work/$size
input=$dir/input.ged
mkdir -p "$dir"
stamp="gen=$(cksum < "$src/bench/gen.cpp" | cut -d' ' -f1) mode=ged target=$bytes seed=$seed"
if [ ! -f "$input" ] || [ ! -f "$input.info" ] || [ "$(head -1 "$input.info")" != "$stamp" ]; then
  rm -f "$input" "$input.info"
  summary=$("$tools/gen" ged "$bytes" "$seed" "$input")
  printf '%s\n%s\n' "$stamp" "$summary" > "$input.info"
fi
def=$src/bench/ged2flat.def

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/file" "$scratch/pipe"

# peak DIR ENV... -- CMD: runs CMD in DIR under /usr/bin/time, prints KB.
peak() {
  local d=$1
  shift
  (cd "$d" && rm -f ./*.txt ./*.dat && env "$@" 2>"$scratch/err") || {
    echo "pipe_memory: run failed:" >&2; cat "$scratch/err" >&2; exit 1; }
  tail -1 "$scratch/err"
}

printf 'ged2flat, %s input (%s bytes), bench definition; peak resident set\n' \
  "$size" "$(stat -c %s "$input")"
printf '%-22s %12s %12s %10s  %s\n' threads "file KB" "pipe KB" "diff KB" "target: diff <= $T_SPREAD_KB"
fail=0
for threads in on 0; do
  setting=()
  [ "$threads" = 0 ] && setting=(GEDCOM_THREADS=0)
  sync
  fromFile=$(peak "$scratch/file" "${setting[@]}" /usr/bin/time -f %M "$g2f" "$input" "$def")
  sync
  fromPipe=$(peak "$scratch/pipe" "${setting[@]}" bash -c \
    'cat -- "$1" | /usr/bin/time -f %M "$2" - "$3"' _ "$input" "$g2f" "$def")
  diff=$((fromPipe - fromFile))
  verdict=ok
  [ "$diff" -le "$T_SPREAD_KB" ] || { verdict=MISSED; fail=1; }
  for f in "$scratch/file"/*; do
    cmp -s "$f" "$scratch/pipe/$(basename "$f")" || { verdict="$verdict, OUTPUT DIFFERS"; fail=1; }
  done
  printf '%-22s %12s %12s %10s  %s\n' "${setting[*]:-with threads}" "$fromFile" "$fromPipe" "$diff" "$verdict"
done
exit $fail
