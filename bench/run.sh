#!/usr/bin/env bash
# Benchmark of ged2flat and flat2ged (`make bench`).
#
# Builds the programs with optimisation in their own folder, generates
# synthetic inputs of 10 MB, 100 MB and 1 GB (bench/gen.cpp, fixed seed)
# into a scratch folder, runs each program several times on each size and
# prints, per program and size: median wall time, MB/s, records per
# second, peak resident memory, and the ratio of the program's wall time to
# that of `wc -l` over the same bytes, measured in the same run (for
# ged2flat over its GEDCOM input, for flat2ged over the GEDCOM it writes).
# Then the growth from 100 MB to 1 GB and the spread of peak memory across
# sizes, each next to its target.
#
# At one size (100 MB) it measures what else users run, each against
# `wc -l` in the same way: both programs on one thread (GEDCOM_THREADS=0),
# ged2flat with --max-record=1048576, and ged2flat with three definitions
# where a record's output depends on the records before it (a paged
# report, STORE/FETCH of the header's SOUR into every person,
# selection_control); for flat2ged also the
# processor time of the threaded run against that of the one-thread run.
# Last, both programs on an input of 40 bytes against `cat` on it: many
# runs each, interleaved, total time.  `sync` runs (untimed) before every
# timed run: page-cache data still unwritten slows threaded runs badly.
#
# Environment (all optional):
#   BENCH_DIR      scratch folder for inputs and outputs (/tmp/gedcom-bench);
#                  inputs are kept there and regenerated only when missing or
#                  when the generator or seed changed
#   BENCH_BUILD    build folder (build-bench in the source tree)
#   BENCH_RUNS     timed runs per program at 10 MB and 100 MB (5)
#   BENCH_RUNS_1G  timed runs per program at 1 GB (3: one run is too noisy
#                  for the growth target)
#   BENCH_SKIP_1G  1: leave out the 1 GB step (about 5 GB of scratch space
#                  and most of the run time)
#   BENCH_SIZES    sizes to run, from 10M, 100M, 1G (default all three)
#   BENCH_SEED     generator seed (20240101)
#   BENCH_VARIANT_SIZE  size of the one-thread, --max-record and extra
#                  definition runs (100M; none: leave them out)
#   BENCH_SMALL_RUNS  runs of each command on the 40-byte inputs (200;
#                  0: leave that step out)
#   BENCH_QUICK    1: a quick look while developing: sizes 10M only,
#                  variants at 10M, 3 runs, 50 small-input runs (ratios
#                  at 10 MB are noisier than at 100 MB)
#   BENCH_KEEP     1: keep the programs' output files after the run
#   BENCH_GED2FLAT, BENCH_FLAT2GED  measure these binaries instead of
#                  building (both must be given), e.g. to compare two builds
# Peak memory comes from bench/benchrun.cpp (fork, exec, wait4 ru_maxrss),
# so /usr/bin/time is not needed.
set -eu

src=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$src/build-bench}
work=${BENCH_DIR:-/tmp/gedcom-bench}
runs=${BENCH_RUNS:-5}
runs_1g=${BENCH_RUNS_1G:-3}
seed=${BENCH_SEED:-20240101}
sizes=${BENCH_SIZES:-10M 100M 1G}
variant_size=${BENCH_VARIANT_SIZE:-100M}
small_runs=${BENCH_SMALL_RUNS:-200}
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  sizes=${BENCH_SIZES:-10M}; variant_size=${BENCH_VARIANT_SIZE:-10M}
  runs=${BENCH_RUNS:-3}; small_runs=${BENCH_SMALL_RUNS:-50}
fi
if [ "${BENCH_SKIP_1G:-0}" = 1 ]; then
  sizes=$(echo "$sizes" | tr ' ' '\n' | grep -vx 1G | tr '\n' ' ')
fi
cxx=${CXX:-g++}

# Targets, printed next to the figures.
T_G2F_RATIO=3       # ged2flat wall time / wc -l over its input
T_F2G_RATIO=4       # flat2ged wall time / wc -l over its output
T_G2F_ONE=12        # the same for ged2flat on one thread
T_G2F_EXTRA=12      # ged2flat with a definition whose records depend on earlier ones
T_F2G_ONE=10        # flat2ged on one thread
T_F2G_CPU=1.3       # flat2ged processor time with threads / on one thread
T_SMALL=1.5         # a 40-byte input: program time / cat time
T_GROWTH=11         # 1 GB time / 100 MB time
T_RSS_KB=8192       # peak resident memory, every size
T_SPREAD_KB=1024    # largest minus smallest peak across sizes

say() { printf '%s\n' "$*"; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }

bytes_of() {
  case $1 in
    10M) echo 10000000 ;; 100M) echo 100000000 ;; 1G) echo 1000000000 ;;
    *) die "unknown size $1 (use 10M, 100M, 1G)" ;;
  esac
}

# --- build ---------------------------------------------------------------
if [ -n "${BENCH_GED2FLAT:-}" ] && [ -n "${BENCH_FLAT2GED:-}" ]; then
  g2f=$(realpath "$BENCH_GED2FLAT")
  f2g=$(realpath "$BENCH_FLAT2GED")
  say "== programs given: $g2f, $f2g"
  mkdir -p "$build"
else
  say "== build (Release, $build)"
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEDCOM_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
  g2f=$build/ged2flat/ged2flat
  f2g=$build/flat2ged/flat2ged
fi
[ -x "$g2f" ] || die "no $g2f after the build"
[ -x "$f2g" ] || die "no $f2g after the build"
tools=$build/bench-tools
mkdir -p "$tools"
for t in gen benchrun; do
  if [ ! -x "$tools/$t" ] || [ "$src/bench/$t.cpp" -nt "$tools/$t" ]; then
    "$cxx" -std=c++20 -O2 -Wall -Wextra -Wshadow -Werror -o "$tools/$t" "$src/bench/$t.cpp"
  fi
done
gen=$tools/gen
brun=$tools/benchrun
# The reference commands by their full paths, as the programs are given:
# benchrun starts every command with execvp, whose search of PATH would
# otherwise be timed for cat and wc -l only.
cat_cmd=$(command -v cat) || die "no cat in PATH"
wc_cmd=$(command -v wc) || die "no wc in PATH"
gen_sum=$(cksum < "$src/bench/gen.cpp" | cut -d' ' -f1)

# --- inputs ------------------------------------------------------------------
# make_input MODE BYTES FILE: generates FILE unless FILE.info says it was
# made with the same generator, size and seed.  FILE.info holds the
# generator's summary line.
make_input() {
  local mode=$1 bytes=$2 file=$3 stamp="gen=$gen_sum mode=$1 target=$2 seed=$seed"
  if [ -f "$file" ] && [ -f "$file.info" ] && [ "$(head -1 "$file.info")" = "$stamp" ]; then
    return
  fi
  rm -f "$file" "$file.info"
  local summary
  summary=$("$gen" "$mode" "$bytes" "$seed" "$file") || die "generator failed for $file"
  printf '%s\n%s\n' "$stamp" "$summary" > "$file.info"
}
info() { # info FILE KEY
  sed -n 2p "$1.info" | tr ' ' '\n' | sed -n "s/^$2=//p"
}

# --- measuring ---------------------------------------------------------------
# bench_cmd CMD...: runs CMD under benchrun in the current folder, with
# the variable settings in RUN_ENV (e.g. GEDCOM_THREADS=0) in its
# environment; its figures go to $scratch/res, its standard output is
# discarded and its standard error kept in $scratch/stderr.  measure
# CMD... also reads the figures into WALL, RSS, STATUS and CPU.
bench_cmd() {
  env ${RUN_ENV:-} "$brun" "$scratch/res" "$@" >/dev/null 2>"$scratch/stderr" || true
}
measure() {
  bench_cmd "$@"
  read -r WALL RSS STATUS CPU < "$scratch/res"
}
median() { sort -g | awk '{v[NR]=$1} END{if(NR==0){print "nan"; exit}
  if(NR%2) print v[(NR+1)/2]; else printf "%.6f\n", (v[NR/2]+v[NR/2+1])/2}'; }
calc() { awk "BEGIN{printf \"$1\n\", $2}"; }
verdict() { # verdict VALUE OP LIMIT -> "ok" or "MISSED"
  awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN{ok = (op=="<=") ? (v<=l) : (v<l); print ok ? "ok" : "MISSED"}'
}

# run_program NAME DIR REF_FILE RUNS CMD...: RUNS timed runs of CMD in DIR
# (with RUN_ENV), each followed by a timed `wc -l REF_FILE`; output files
# of the previous run are removed and the page cache written out (sync)
# before each, untimed.  Sets MED_WALL, MED_WC, MED_CPU, MAX_RSS, FAILED.
run_program() {
  local name=$1 dir=$2 ref=$3 n=$4 i
  shift 4
  : > "$scratch/walls"; : > "$scratch/wcs"; : > "$scratch/cpus"; MAX_RSS=0; FAILED=0
  for ((i = 1; i <= n; i++)); do
    (cd "$dir" && rm -f $OUTPUTS)
    sync
    (cd "$dir" && bench_cmd "$@")
    read -r WALL RSS STATUS CPU < "$scratch/res"
    if [ "$STATUS" != 0 ]; then
      say "   $name FAILED with status $STATUS; its standard error begins:"
      head -5 "$scratch/stderr" | sed 's/^/     /'
      FAILED=1
      return
    fi
    echo "$WALL" >> "$scratch/walls"
    echo "$CPU" >> "$scratch/cpus"
    [ "$RSS" -gt "$MAX_RSS" ] && MAX_RSS=$RSS
    sync
    RUN_ENV= measure "$wc_cmd" -l "$ref"
    echo "$WALL" >> "$scratch/wcs"
  done
  MED_WALL=$(median < "$scratch/walls")
  MED_WC=$(median < "$scratch/wcs")
  MED_CPU=$(median < "$scratch/cpus")
}

# --- environment ---------------------------------------------------------
say "== machine"
say "   cpu: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1), $(nproc) cores"
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
say "   compiler: $("${compiler:-c++}" --version 2>/dev/null | head -1)"
if head=$(cd "$src" && git log -1 --format='%h %s' 2>/dev/null); then
  if [ -n "$(cd "$src" && git status --porcelain -- gedlib ged2flat flat2ged 2>/dev/null)" ]; then
    head="$head (with uncommitted changes in gedlib, ged2flat or flat2ged)"
  fi
else
  head="not a git checkout"
fi
if [ -n "${BENCH_GED2FLAT:-}" ] && [ -n "${BENCH_FLAT2GED:-}" ]; then
  say "   source: the programs given (this checkout is $head)"
else
  say "   source: $head"
fi
say "   scratch: $work; runs per size: $runs (1 GB: $runs_1g); seed $seed"

# variant_row NAME WHAT TARGET [EXTRA]: a row of the variants' table from
# the last run_program (nothing when it failed).
variant_row() {
  [ "$FAILED" = 0 ] || { rows_v+=("$(printf '%-30s FAILED' "$1")"); return; }
  local ratio
  ratio=$(calc %.4f "$MED_WALL/$MED_WC")
  rows_v+=("$(printf '%-30s %-12s %8.3f %8.3f %8.3f %7.2f  <= %-4s %-6s %9d %s' "$1" "$2" \
    "$MED_WALL" "$MED_CPU" "$MED_WC" "$ratio" "$3" "$(verdict "$ratio" '<=' "$3")" "$RSS_V" "${4:-}")")
}
rss_mark() { RSS_V=$MAX_RSS; [ "$(verdict "$MAX_RSS" '<' $T_RSS_KB)" = ok ] || RSS_V="$MAX_RSS!"; }

# run_variants SIZE DIR RUNS: the runs beside the main ones (see the top).
run_variants() {
  local size=$1 dir=$2 n=$3 base_wall=${G_WALL[$1]:-} v
  local in=$dir/input.ged
  say "== $size: variants x$n (one thread, --max-record, definitions with paging, STORE/FETCH, selection)"
  OUTPUTS="persons.txt families.dat notes.txt"
  RUN_ENV=GEDCOM_THREADS=0 run_program "ged2flat one thread" "$dir/g2f" "$in" "$n" \
    "$g2f" "$in" "$src/bench/ged2flat.def"
  rss_mark; variant_row "ged2flat, one thread" "input.ged" $T_G2F_ONE
  run_program "ged2flat --max-record" "$dir/g2f" "$in" "$n" \
    "$g2f" --max-record=1048576 "$in" "$src/bench/ged2flat.def"
  rss_mark
  local vs=""
  [ -n "$base_wall" ] && [ "$FAILED" = 0 ] && vs="time $(calc %.2f "$MED_WALL/$base_wall") x without"
  variant_row "ged2flat --max-record=1048576" "input.ged" $T_G2F_RATIO "$vs"
  for v in "paged:a paged report" "store:STORE/FETCH of SOUR" "select:selection_control"; do
    run_program "ged2flat ${v%%:*}" "$dir/g2f" "$in" "$n" \
      "$g2f" "$in" "$src/bench/ged2flat-${v%%:*}.def"
    rss_mark; variant_row "ged2flat, ${v#*:}" "input.ged" $T_G2F_EXTRA
  done
  OUTPUTS="out.ged"
  RUN_ENV=GEDCOM_THREADS=0 run_program "flat2ged one thread" "$dir" "$dir/out.ged" "$n" \
    "$f2g" out.ged "$src/bench/flat2ged.def"
  rss_mark
  local cpu=""
  if [ "$FAILED" = 0 ] && [ -n "${F_CPU[$size]:-}" ]; then
    local c
    c=$(calc %.2f "${F_CPU[$size]}/$MED_CPU")
    cpu="CPU with threads / one thread: $c (target <= $T_F2G_CPU: $(verdict "$c" '<=' $T_F2G_CPU))"
  fi
  variant_row "flat2ged, one thread" "out.ged" $T_F2G_ONE "$cpu"
  VARIANT_SIZE_RUN=$size
}

# run_small: both programs on inputs of 40 bytes, against cat on the same
# file, small_runs times each, interleaved; totals of the wall times.
run_small() {
  local d=$work/small
  mkdir -p "$d/g2f" "$d/f2g"
  printf '0 HEAD\r\n0 @I1@ INDI\r\n1 NAME AB\r\n0 TRLR\r\n' > "$d/tiny.ged"
  printf 'I1\tSmith\tJohn\tM\t01/02/1900\tPlymouth\t\t\t\r\n' > "$d/f2g/people.tsv"
  say "== 40-byte inputs: $small_runs runs of each command, interleaved"
  local names=(cat-ged ged2flat ged2flat-max cat-flat flat2ged) k i
  declare -A tot
  for k in "${names[@]}"; do tot[$k]=0; done
  sync
  for ((i = 1; i <= small_runs; i++)); do
    (cd "$d/g2f" && rm -f persons.txt families.dat notes.txt)
    rm -f "$d/f2g/out.ged"
    for k in "${names[@]}"; do
      case $k in
        cat-ged) (cd "$d/g2f" && measure "$cat_cmd" "$d/tiny.ged") ;;
        ged2flat) (cd "$d/g2f" && measure "$g2f" "$d/tiny.ged" "$src/bench/ged2flat.def") ;;
        ged2flat-max) (cd "$d/g2f" && rm -f persons.txt families.dat notes.txt &&
          measure "$g2f" --max-record=16777216 "$d/tiny.ged" "$src/bench/ged2flat.def") ;;
        cat-flat) (cd "$d/f2g" && measure "$cat_cmd" people.tsv) ;;
        flat2ged) (cd "$d/f2g" && measure "$f2g" out.ged "$src/bench/flat2ged.def") ;;
      esac
      read -r WALL RSS STATUS CPU < "$scratch/res"
      if [ "$STATUS" != 0 ]; then
        say "   $k FAILED with status $STATUS"
        SMALL_FAILED=1
        return
      fi
      tot[$k]=$(calc %.6f "${tot[$k]}+$WALL")
    done
  done
  small_row() { # small_row NAME TOTAL CAT_TOTAL
    local r
    r=$(calc %.4f "$2/$3")
    rows_s+=("$(printf '%-34s %8.3f %8.3f %7.2f  <= %s %s' "$1" "$(calc %.3f "$2*1000/$small_runs")" \
      "$(calc %.3f "$3*1000/$small_runs")" "$r" $T_SMALL "$(verdict "$r" '<=' $T_SMALL)")")
  }
  small_row "ged2flat tiny.ged (40 bytes)" "${tot[ged2flat]}" "${tot[cat-ged]}"
  small_row "ged2flat --max-record=16777216" "${tot[ged2flat-max]}" "${tot[cat-ged]}"
  small_row "flat2ged people.tsv (40 bytes)" "${tot[flat2ged]}" "${tot[cat-flat]}"
}
rows_s=()

mkdir -p "$work"
scratch=$work/.meas
mkdir -p "$scratch"

declare -A G_WALL G_RSS F_WALL F_RSS F_CPU
rows_g=() rows_f=() rows_v=()
started=$(date +%s)
for size in $sizes; do
  bytes=$(bytes_of "$size")
  n=$runs; [ "$size" = 1G ] && n=$runs_1g
  dir=$work/$size
  mkdir -p "$dir/g2f"
  say "== $size: inputs"
  make_input ged "$bytes" "$dir/input.ged"
  make_input flat "$bytes" "$dir/people.tsv"
  say "   input.ged:  $(sed -n 2p "$dir/input.ged.info")"
  say "   people.tsv: $(sed -n 2p "$dir/people.tsv.info")"
  # Bring both inputs into the page cache before anything is timed.
  cat "$dir/input.ged" "$dir/people.tsv" > /dev/null

  # ged2flat: GEDCOM in, three flat files out.
  say "== $size: ged2flat x$n"
  OUTPUTS="persons.txt families.dat notes.txt"
  run_program ged2flat "$dir/g2f" "$dir/input.ged" "$n" "$g2f" "$dir/input.ged" "$src/bench/ged2flat.def"
  if [ "$FAILED" = 0 ]; then
    in_b=$(info "$dir/input.ged" bytes); recs=$(info "$dir/input.ged" records)
    G_WALL[$size]=$MED_WALL; G_RSS[$size]=$MAX_RSS
    rows_g+=("$(printf '%-5s %9.1f %10d %9.3f %8.1f %11.0f %9d %8.3f %7.2f  %s' "$size" \
      "$(calc %.1f "$in_b/1e6")" "$recs" "$MED_WALL" "$(calc %.1f "$in_b/1e6/$MED_WALL")" \
      "$(calc %.0f "$recs/$MED_WALL")" "$MAX_RSS" "$MED_WC" "$(calc %.2f "$MED_WALL/$MED_WC")" \
      "$(verdict "$(calc %.4f "$MED_WALL/$MED_WC")" '<=' $T_G2F_RATIO)")")
    # Every person, family and note record gives one output line.
    for pair in "persons.txt persons" "families.dat families" "notes.txt notes"; do
      set -- $pair
      got=$(wc -l < "$dir/g2f/$1"); want=$(info "$dir/input.ged" "$2")
      [ "$got" = "$want" ] || say "   check: $1 has $got lines, expected $want"
    done
  fi

  # flat2ged: persons file in, GEDCOM out (people.tsv is named in the
  # definition, so it runs in the folder that holds it).
  say "== $size: flat2ged x$n"
  OUTPUTS="out.ged"
  run_program flat2ged "$dir" "$dir/out.ged" "$n" "$f2g" out.ged "$src/bench/flat2ged.def"
  if [ "$FAILED" = 0 ]; then
    in_b=$(info "$dir/people.tsv" bytes); recs=$(info "$dir/people.tsv" records)
    out_b=$(stat -c %s "$dir/out.ged")
    F_WALL[$size]=$MED_WALL; F_RSS[$size]=$MAX_RSS; F_CPU[$size]=$MED_CPU
    rows_f+=("$(printf '%-5s %9.1f %9.1f %10d %9.3f %8.1f %8.1f %11.0f %9d %8.3f %7.2f  %s' "$size" \
      "$(calc %.1f "$in_b/1e6")" "$(calc %.1f "$out_b/1e6")" "$recs" "$MED_WALL" \
      "$(calc %.1f "$in_b/1e6/$MED_WALL")" "$(calc %.1f "$out_b/1e6/$MED_WALL")" \
      "$(calc %.0f "$recs/$MED_WALL")" "$MAX_RSS" "$MED_WC" "$(calc %.2f "$MED_WALL/$MED_WC")" \
      "$(verdict "$(calc %.4f "$MED_WALL/$MED_WC")" '<=' $T_F2G_RATIO)")")
    got=$(grep -c '^0 @I' "$dir/out.ged" || true)
    [ "$got" = "$recs" ] || say "   check: out.ged has $got INDI records, expected $recs"
  fi
  [ "$size" = "$variant_size" ] && run_variants "$size" "$dir" "$n"
  if [ "${BENCH_KEEP:-0}" != 1 ]; then
    rm -f "$dir/out.ged" "$dir"/g2f/*
  fi
done
[ "$small_runs" -gt 0 ] && run_small

# growth WALLS RSSES (names of two arrays indexed by size): prints the 1 GB / 100 MB ratio and the memory
# figures of one program.
growth() {
  local -n walls=$1 rsss=$2
  if [ -n "${walls[100M]:-}" ] && [ -n "${walls[1G]:-}" ]; then
    local g
    g=$(calc %.2f "${walls[1G]}/${walls[100M]}")
    say "   time 1G / 100M: $g   (target <= $T_GROWTH: $(verdict "$g" '<=' $T_GROWTH))"
  else
    say "   time 1G / 100M: not measured (needs both sizes)"
  fi
  local lo="" hi="" s
  for s in "${!rsss[@]}"; do
    local v=${rsss[$s]}
    { [ -z "$lo" ] || [ "$v" -lt "$lo" ]; } && lo=$v
    { [ -z "$hi" ] || [ "$v" -gt "$hi" ]; } && hi=$v
  done
  if [ -n "$hi" ]; then
    local spread="spread not measured (needs two sizes)"
    if [ "${#rsss[@]}" -ge 2 ]; then
      spread="spread $((hi - lo)) KB over ${#rsss[@]} sizes (target <= $T_SPREAD_KB KB: $(verdict $((hi - lo)) '<=' $T_SPREAD_KB))"
    fi
    say "   peak RSS: largest $hi KB (target < $T_RSS_KB KB: $(verdict "$hi" '<' $T_RSS_KB)); $spread"
  fi
}

say ""
say "== results (median of the timed runs; MB = 10^6 bytes; RSS = peak resident set)"
say ""
say "ged2flat: GEDCOM in, persons.txt + families.dat + notes.txt out; ratio = wall / (wc -l over the input), target <= $T_G2F_RATIO"
say "$(printf '%-5s %9s %10s %9s %8s %11s %9s %8s %7s' size 'in MB' records 'wall s' MB/s records/s 'RSS KB' 'wc -l s' ratio)"
for r in "${rows_g[@]}"; do say "$r"; done
growth G_WALL G_RSS
say ""
say "flat2ged: people.tsv in, GEDCOM out; ratio = wall / (wc -l over the GEDCOM written), target <= $T_F2G_RATIO"
say "$(printf '%-5s %9s %9s %10s %9s %8s %8s %11s %9s %8s %7s' size 'in MB' 'out MB' records 'wall s' 'MB/s in' 'MB/s out' records/s 'RSS KB' 'wc -l s' ratio)"
for r in "${rows_f[@]}"; do say "$r"; done
growth F_WALL F_RSS
if [ ${#rows_v[@]} -gt 0 ]; then
  say ""
  say "at $VARIANT_SIZE_RUN, beside the above: ratio = wall / (wc -l over the file named), RSS target < $T_RSS_KB KB (! = missed)"
  say "$(printf '%-30s %-12s %8s %8s %8s %7s  %-9s %-6s %9s' run 'wc -l over' 'wall s' 'CPU s' 'wc -l s' ratio target '' 'RSS KB')"
  for r in "${rows_v[@]}"; do say "$r"; done
fi
if [ ${#rows_s[@]} -gt 0 ]; then
  say ""
  say "40-byte inputs, $small_runs runs each: ratio = total wall / total wall of cat on the same file"
  say "$(printf '%-34s %8s %8s %7s  %s' run 'ms/run' 'cat ms' ratio target)"
  for r in "${rows_s[@]}"; do say "$r"; done
fi
say ""
say "bench finished in $(( $(date +%s) - started )) s"
