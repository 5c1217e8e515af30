#!/usr/bin/env bash
# Fuzzing in CI: builds the libFuzzer harnesses in their own folder,
# replays every seed input (fuzz/corpus/<harness>/) and every regression
# input (fuzz/regress/<harness>/) through its harness, then fuzzes each
# harness for FUZZ_SECONDS seconds (default 60), as many at a time as there
# are cores.  Exits non-zero on any finding, after printing the harness's
# report and the input that found it (base64).
#
# Needs clang++ and libFuzzer (Debian: clang, libclang-rt-dev).
# Environment: FUZZ_BUILD (build folder, default build-fuzz),
# FUZZ_SECONDS, FUZZ_JOBS (parallel fuzz runs, default the core count).
set -u
cd "$(dirname "$0")/.." || exit 1
src=$(pwd)
build=${FUZZ_BUILD:-$src/build-fuzz}
secs=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Harness, the largest input its fuzz run tries, its dictionary (fuzz/dict).
harnesses=(reader:12000:gedcom ahead:12000:gedcom nodereader:12000:gedcom parms:2000:parms fields:2000:parms
           g2f_def:6000:g2f_definition g2f_ged:12000:gedcom
           f2g_data:12000:flat f2g_def:6000:f2g_definition engine:12000:engine
           charset:4000:charset)

echo "== fuzz: building the harnesses in $build"
cmake -S "$src" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DGEDCOM_FUZZ=ON -DGEDCOM_TESTS=OFF >/dev/null || exit 1
cmake --build "$build" -j "$jobs" --target fuzz_all >"$build/fuzz-build.log" 2>&1 || {
  tail -50 "$build/fuzz-build.log"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The harnesses' scratch folders go here too, and so with the rest.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp"
bad=() # harnesses with a finding, in the replay or the fuzz run
mark_bad() { local b; for b in "${bad[@]}"; do [ "$b" = "$1" ] && return; done; bad+=("$1"); }

show_finding() { # harness log artifact-folder
  echo "FAIL: fuzz_$1"
  grep -v '^#[0-9]' "$2" | tail -60
  for a in "$3"/*; do
    [ -f "$a" ] || continue
    echo "--- input $(basename "$a") (base64):"
    base64 -w 76 "$a"
  done
}

# Replay: every seed and regression input once, in one process per harness.
replayed=0
for entry in "${harnesses[@]}"; do
  h=${entry%%:*}
  inputs=()
  for f in fuzz/corpus/"$h"/* fuzz/regress/"$h"/*; do
    [ -f "$f" ] && inputs+=("$f")
  done
  [ ${#inputs[@]} -eq 0 ] && continue
  mkdir -p "$work/replay-$h"
  if "$build/fuzz/fuzz_$h" -timeout=25 -artifact_prefix="$work/replay-$h/" "${inputs[@]}" \
       >"$work/replay-$h.log" 2>&1; then
    replayed=$((replayed + ${#inputs[@]}))
  else
    show_finding "$h" "$work/replay-$h.log" "$work/replay-$h"
    mark_bad "$h"
  fi
done
echo "== fuzz: replayed $replayed seed and regression inputs"

# Fuzz runs: a fresh corpus folder first (new inputs go there, never into
# the repository), then the seeds and regressions to start from.
pids=()
names=()
run_one() { # harness max_len dictionary
  local h=$1 len=$2 dict=$3
  mkdir -p "$work/new-$h" "$work/art-$h"
  local dirs=("$work/new-$h")
  for d in fuzz/corpus/"$h" fuzz/regress/"$h"; do [ -d "$d" ] && dirs+=("$d"); done
  "$build/fuzz/fuzz_$h" -max_total_time="$secs" -timeout=25 -rss_limit_mb=2048 \
    -max_len="$len" -dict="fuzz/dict/$dict.dict" -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$work/art-$h/" "${dirs[@]}" >"$work/fuzz-$h.log" 2>&1
}
for entry in "${harnesses[@]}"; do
  IFS=: read -r h len dict <<<"$entry"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$h" "$len" "$dict" &
  pids+=($!)
  names+=("$h")
done
for i in "${!pids[@]}"; do
  h=${names[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/fuzz-$h.log" | grep -o '[0-9]*$')
    echo "fuzz_$h: ${secs}s, ${runs:-?} inputs, no finding"
  else
    show_finding "$h" "$work/fuzz-$h.log" "$work/art-$h"
    mark_bad "$h"
  fi
done
echo "fuzz: $((${#harnesses[@]} - ${#bad[@]})) passed, ${#bad[@]} failed"
[ ${#bad[@]} -eq 0 ]
