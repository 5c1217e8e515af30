#!/usr/bin/env bash
# ged2flat with and without worker threads agrees on drawn definitions:
# the benchmark's definition with paging (of the persons and the
# families, by headings that some draws fill from a pattern, or of a
# type never defined), selection_control, STORE of the header's source
# or of values in any pattern, and FETCH from the stored type or from
# another, put in at drawn places.  Each definition is run on three
# inputs (plain, with unknown tags, with a second header two thirds in);
# every result must be the same with GEDCOM_THREADS=0.  So that the draws
# cannot pass by all being refused, at least a quarter of them must have
# been taken by the workers (counted with strace, when it is there).
#
# Usage: g2f_parallel_drawn.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
g2f=$build/ged2flat/ged2flat
[ -x "$g2f" ] || { echo "FAIL: program $g2f is missing"; exit 1; }
scratch=$(mktemp -d)
[ -n "${KEEP:-}" ] && echo "scratch: $scratch"
trap '[ -n "${KEEP:-}" ] || rm -rf "$scratch"' EXIT
fail=0
draws=${DRAWS:-40}

gen=$scratch/gen
"${CXX:-c++}" -std=c++20 -O1 -o "$gen" "$src/bench/gen.cpp" || { echo "FAIL: gen does not build"; exit 1; }
"$gen" ged 800000 11 "$scratch/plain.ged" > /dev/null
lines=$(wc -l < "$scratch/plain.ged")
awk '{print} /^0 @I[0-9]*[07]@ INDI/ {printf "1 _UID X%d\r\n2 _SUB Y\r\n", NR}' \
  "$scratch/plain.ged" > "$scratch/unknown.ged"
awk -v at=$((lines * 2 / 3)) '/^0 / && NR >= at && !done { printf "0 HEAD\r\n1 SOUR SECOND\r\n"; done = 1 }
  { print }' "$scratch/plain.ged" > "$scratch/second-head.ged"

# draw SEED: a definition on standard output.
draw() {
  awk -v seed="$1" '
    function rnd() { x = (x * 16807) % 2147483647; return x / 2147483647 }
    function pick(s,   n) { n = split(s, a, " "); return a[int(rnd() * n) + 1] }
    BEGIN { x = seed * 7919 + 1; for (i = 0; i < 5; i++) rnd() }
    /^1 define_record TYPE=A;/ {
      print "1 define_record TYPE=S"
      print "1 define_field FIELD=1"
      print "1 define_record TYPE=H;FILE=" pick("persons.txt heading.txt families.dat")
      print "1 define_field FIELD=1;DEFAULT=PAGE" seed
      extra = ""
      if (rnd() < 0.7) extra = extra ";LINES=" pick("1 2 3 40 99 100 101 150")
      if (rnd() < 0.8) extra = extra ";HDNG=" pick("H H H H H Z A")
      print $0 extra
      next
    }
    /^1 define_record TYPE=F;/ && rnd() < 0.3 {
      print $0 ";LINES=" pick("1 5 60") ";HDNG=" pick("H H Z N")
      next
    }
    /^0 INDI$/ && rnd() < 0.6 {
      print "0 HEAD"; print "1 SOUR"
      print "2 - put_field TYPE=S;FIELD=1" (rnd() < 0.8 ? ";STORE=Y" : "")
    }
    { print }
    /^[123] - put_(field|xref) / && rnd() < 0.25 {
      lev = substr($0, 1, 1); r = rnd()
      if (r < 0.35)
        print lev " - selection_control TYPE=" pick("A A A F") ";" \
          pick("START=F STOP=M START=F;STOP=M START=m;STOP=f START=X STOP=F")
      else if (r < 0.6)
        print lev " - put_field TYPE=S;FIELD=1;STORE=Y"
      else if (r < 0.9)
        print lev " - put_field TYPE=A;FIELD=15;TTYPE=" pick("S S N F A") ";FETCH=" pick("1 2 3")
      else
        print lev " - put_field TYPE=H;FIELD=1"
    }' "$src/bench/ged2flat.def"
}

tracing=0
if command -v strace >/dev/null 2>&1 && strace -f -qq -o /dev/null true 2>/dev/null; then
  tracing=1
fi
taken=0
for seed in $(seq 1 "$draws"); do
  def=$scratch/draw-$seed.def
  draw "$seed" > "$def"
  for input in plain unknown second-head; do
    a=$scratch/run/$seed-$input/threads b=$scratch/run/$seed-$input/plain
    mkdir -p "$a" "$b"
    (cd "$a" && "$g2f" "$scratch/$input.ged" "$def" > ../threads.out 2> ../threads.err; echo $? > ../threads.status)
    if [ "$tracing" = 1 ] && [ "$input" = plain ]; then
      # Taken by the workers: more threads than its twin with a pattern
      # no record meets whose FLUSH makes the workers refuse it (the twin
      # has the reader ahead, one thread, where the workers are two or
      # more; the writers behind are the same).  Traced runs of their
      # own: a sanitizer's leak check does not run under strace.
      { cat "$def"; printf '0 _NONE\n1 - selection_control TYPE=A;FLUSH=X\n'; } > "$scratch/twin.def"
      mkdir -p "$scratch/traced"
      n=$(cd "$scratch/traced" && strace -f -qq -e trace=clone,clone3 -o "$scratch/trace" \
          "$g2f" "$scratch/$input.ged" "$def" > /dev/null 2>&1; grep -cE 'clone3?\(' "$scratch/trace")
      t=$(cd "$scratch/traced" && strace -f -qq -e trace=clone,clone3 -o "$scratch/trace" \
          "$g2f" "$scratch/$input.ged" "$scratch/twin.def" > /dev/null 2>&1; grep -cE 'clone3?\(' "$scratch/trace")
      [ "$n" -gt "$t" ] && taken=$((taken + 1))
    fi
    (cd "$b" && GEDCOM_THREADS=0 "$g2f" "$scratch/$input.ged" "$def" > ../plain.out 2> ../plain.err; echo $? > ../plain.status)
    d=$scratch/run/$seed-$input
    for k in out err status; do
      cmp -s "$d/threads.$k" "$d/plain.$k" || { echo "FAIL: draw $seed on $input: $k differs"; fail=1; }
    done
    diff -r "$a" "$b" > /dev/null || { echo "FAIL: draw $seed on $input: output files differ"; fail=1; }
  done
done
if [ "$tracing" = 1 ]; then
  [ $((taken * 4)) -ge "$draws" ] ||
    { echo "FAIL: the workers took only $taken of $draws drawn definitions"; fail=1; }
else
  echo "note: strace is not installed or cannot trace here: how many draws the workers took is not checked"
fi

[ "$fail" = 0 ] && echo "ok: $draws drawn definitions agree with and without worker threads ($taken taken by the workers)"
exit "$fail"
