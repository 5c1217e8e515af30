#!/usr/bin/env bash
# The worker threads' memory does not follow how much a definition writes:
# definitions whose output is many times their input (ged2flat: 130 fixed
# fields of 8 characters from one short line per record; flat2ged: a
# template of 55 constant NOTE lines for every short input line) run with
# threads in a peak resident size within a fixed multiple of the
# one-thread run's, and write exactly what that run writes.  Workers that
# kept a whole chunk's output in memory took 40 to 250 times as much.
#
# Peak memory is measured with GNU time (%M); the check is skipped where
# that is missing and in sanitizer builds, whose own memory swamps it.
# Nothing here is timed.
#
# Usage: worker_memory.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
for p in "$g2f" "$f2g"; do
  [ -x "$p" ] || { echo "FAIL: program $p is missing"; exit 1; }
done
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null; }
for option in GEDCOM_SANITIZE GEDCOM_TSAN; do
  case $(cache "$option" | tr '[:lower:]' '[:upper:]') in
    ON|1|TRUE|YES|Y) echo "skipped: a sanitizer build, whose own memory swamps the measure"; exit 77 ;;
  esac
done
[ -x /usr/bin/time ] || { echo "skipped: /usr/bin/time (GNU time) is missing; tools/deps.sh installs it"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
fail=0

# The one-thread run of these inputs takes about 1.7 MB.  The workers add
# a fixed amount: their pools, buffers and views, and at most half a MiB
# of output for each of the twelve chunks held at once.
ratio=8

# measure LABEL PROGRAM ARGS...: runs the program in ./LABEL-threads and
# ./LABEL-plain, checks that both runs agree and end with status 0, and
# that the threaded peak stays within ratio times the plain one.
measure() {
  local label=$1 peak_t peak_p f
  shift
  mkdir -p "$label-threads" "$label-plain"
  (cd "$label-threads" && env -u GEDCOM_THREADS /usr/bin/time -o ../time-t -f %M "$@" > out 2> err; echo $? > status)
  (cd "$label-plain" && GEDCOM_THREADS=0 /usr/bin/time -o ../time-p -f %M "$@" > out 2> err; echo $? > status)
  for f in "$label-threads"/* ; do
    f=$(basename "$f")
    cmp -s "$label-threads/$f" "$label-plain/$f" || { echo "FAIL: $label: $f differs with threads"; fail=1; }
  done
  [ "$(cat "$label-plain/status")" = 0 ] || { echo "FAIL: $label: exit status $(cat "$label-plain/status")"; fail=1; }
  peak_t=$(tail -1 time-t)
  peak_p=$(tail -1 time-p)
  [ -n "${VERBOSE:-}" ] && echo "$label: peak $peak_t KB with threads, $peak_p KB without"
  if [ "$peak_t" -gt $((peak_p * ratio)) ]; then
    echo "FAIL: $label: peak memory $peak_t KB with threads, $peak_p KB without"
    fail=1
  fi
  rm -rf "$label-threads" "$label-plain"
}

# ged2flat: 40,000 persons of 28 bytes each (1.1 MB), 1,041 bytes out
# for each.
awk 'BEGIN { printf "0 HEAD\r\n"
  for (i = 1; i <= 40000; i++) printf "0 @I%d@ INDI\r\n1 NAME x%d\r\n", i, i % 10
  printf "0 TRLR\r\n" }' > in.ged
{
  echo "0 DEFINITION"
  echo "1 define_record TYPE=A;FILE=wide.txt"
  for i in $(seq 1 130); do echo "1 define_field FIELD=$i;LENGTH=8"; done
  echo "0 INDI"
  echo "1 - init_record TYPE=A"
  echo "1 + put_record TYPE=A"
  echo "1 NAME"
  for i in $(seq 1 130); do echo "2 - put_field TYPE=A;FIELD=$i"; done
} > wide.def
measure g2f-wide "$g2f" "$scratch/in.ged" "$scratch/wide.def"

# flat2ged: 48,000 lines of 8 bytes (384 KB), 1,700 bytes out for each.
awk 'BEGIN { for (i = 1; i <= 48000; i++) printf "L%06d\n", i }' > lines.txt
{
  echo "0 DEFINITION"
  echo "1 define_record TYPE=A;FILE=$scratch/lines.txt;FDLIM=TAB;NODE=INDI"
  echo "1 define_field FIELD=1"
  echo "0 OUTPUT"
  echo "1 INDI"
  echo "2 - field_to_ged XREF=1"
  for i in $(seq 1 55); do echo "2 NOTE constant note text number $i"; done
} > notes.def
measure f2g-notes "$f2g" out.ged "$scratch/notes.def"

[ "$fail" = 0 ] && echo "ok: worker memory stays within $ratio times the one-thread run's"
exit "$fail"
