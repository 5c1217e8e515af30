#!/usr/bin/env bash
# ICU is loaded only when a value needs a character-set conversion:
# - ged2flat on an ASCII file (also with --utf8 on a UTF-8 file) and
#   flat2ged never open ICU's library (the files the process opens, as
#   strace reports them);
# - ged2flat --utf8 on an ANSI file with bytes above 127 opens it and
#   writes the characters in UTF-8;
# - when the library cannot be loaded (a broken file of its name first in
#   LD_LIBRARY_PATH), the run says so once on stderr and goes on: a code
#   page's characters become U+FFFD, counted in the usual message, and an
#   ANSEL mark follows its letter uncomposed; the status is that of a run
#   with such characters, 0.
#
# Usage: icu_on_demand.sh BUILD_DIR SOURCE_DIR (exit 77: no strace)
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
report() { echo "FAIL: $*"; fail=1; }

def=$src/bench/ged2flat.def
printf '0 HEAD\r\n0 @I1@ INDI\r\n1 NAME A /B/\r\n0 TRLR\r\n' > "$scratch/ascii.ged"
printf '0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n1 NAME Jos\303\251 /M/\r\n0 TRLR\r\n' > "$scratch/utf8.ged"
printf '0 HEAD\r\n1 CHAR ANSI\r\n0 @I1@ INDI\r\n1 NAME Jos\351 /M\200/\r\n0 TRLR\r\n' > "$scratch/ansi.ged"
printf '0 HEAD\r\n1 CHAR ANSEL\r\n0 @I1@ INDI\r\n1 NAME Jos\342e /M/\r\n0 TRLR\r\n' > "$scratch/ansel.ged"
mkdir -p "$scratch/f2g"
printf 'I1\tSmith\tJohn\tM\t01/02/1900\tPlymouth\t\t\t\r\n' > "$scratch/f2g/people.tsv"

# opened DIR CMD...: the files CMD opens, run in DIR (a fresh folder).
opened() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && strace -f -qq -e trace=open,openat -o "$scratch/trace" "$@" > /dev/null 2>&1)
  sed -n 's/^[0-9]* *open[a-z]*([^"]*"\([^"]*\)".*/\1/p' "$scratch/trace"
}

for run in "ascii.ged" "--utf8 utf8.ged"; do
  # shellcheck disable=SC2086
  if opened "$scratch/run" "$g2f" ${run% *} "$scratch/${run##* }" "$def" | grep -q 'libicu'; then
    report "ged2flat $run opened ICU"
  fi
done
if opened "$scratch/f2g-run" env sh -c "cp '$scratch/f2g/people.tsv' . && exec '$f2g' out.ged '$src/bench/flat2ged.def'" |
   grep -q 'libicu'; then
  report "flat2ged opened ICU"
fi

icu=$(opened "$scratch/run" "$g2f" --utf8 "$scratch/ansi.ged" "$def" | grep -m1 '/libicuuc\.so\.[0-9]*$')
if [ -z "$icu" ]; then
  report "ged2flat --utf8 on an ANSI file did not open ICU"
  icu=libicuuc.so.0
fi
# The name: the second field of persons.txt's line.
name_of() { printf '%s' "$(cut -d'|' -f2 "$1/persons.txt")" | od -An -tx1 | tr -d ' \n'; }
got=$(name_of "$scratch/run")
# "José /M€/"
[ "$got" = "4a6f73c3a9202f4de282ac2f" ] || report "ANSI with ICU: name bytes $got"

# A broken library of ICU's name, found before the real one.
mkdir -p "$scratch/broken"
echo "not a library" > "$scratch/broken/$(basename "$icu")"
# check_broken INPUT WANT_NAME_HEX WANT_COUNT_LINE: one run without ICU.
check_broken() {
  local in=$1 want=$2 count=$3 dir=$scratch/broken-run st
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && LD_LIBRARY_PATH=$scratch/broken "$g2f" --utf8 "$scratch/$in" "$def" \
    > "$scratch/out" 2> "$scratch/err")
  st=$?
  [ "$st" = 0 ] || report "$in without ICU: status $st"
  local pattern="^cannot load ICU ($(basename "$icu" | sed 's/\./\\./g')) for character-set conversion: "
  [ "$(grep -c "$pattern" "$scratch/err")" = 1 ] ||
    report "$in without ICU: stderr does not say once that ICU cannot be loaded: $(cat "$scratch/err")"
  if [ -n "$count" ]; then
    grep -qxF "$count" "$scratch/err" || report "$in without ICU: no line '$count' in: $(cat "$scratch/err")"
  fi
  got=$(name_of "$dir")
  [ "$got" = "$want" ] || report "$in without ICU: name bytes $got, want $want"
}
# "Jos\uFFFD /M\uFFFD/"
check_broken ansi.ged 4a6f73efbfbd202f4defbfbd2f \
  "ged2flat: 2 characters had no Unicode form and were written as U+FFFD"
# "Jose\u0301 /M/": the acute accent after its letter, not composed.
check_broken ansel.ged 4a6f7365cc81202f4d2f ""

[ "$fail" = 0 ] && echo "ok"
exit "$fail"
