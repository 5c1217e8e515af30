#!/usr/bin/env bash
# An input file cut while a program reads it is reported, and the piece
# of a record or line it cut off is not converted: ged2flat and flat2ged,
# with and without threads, end with the IO error 107 and status 255,
# having written exactly what a run over the whole records before the cut
# writes.
#
# The cut comes at a known point of the run, not after a sleep: the
# program writes to a pipe that is not read, so it stops once the pipe is
# full, long before it has read as far as the cut; the input is cut then,
# and the pipe read to its end.
#
# Usage: input_cut.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
for p in "$g2f" "$f2g"; do
  [ -x "$p" ] || { echo "FAIL: program $p is missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
fail=0

# cut_under LABEL WHOLE CUT ENV... -- PROGRAM ARGS...: runs the program
# on a copy of WHOLE (named in.txt in ARGS) with standard output to a
# pipe, cuts the copy to CUT bytes once the first byte has come, and
# leaves the output in LABEL.out, the messages in LABEL.err and the status
# in LABEL.status.
cut_under() {
  local label=$1 whole=$2 cut=$3 envs=() pid
  shift 3
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  cp "$whole" in.txt
  rm -f pipe && mkfifo pipe
  env "${envs[@]}" "$@" > pipe 2> "$label.err" &
  pid=$!
  exec 3< pipe
  dd bs=1 count=1 <&3 > "$label.out" 2> /dev/null
  truncate -s "$cut" in.txt
  cat <&3 >> "$label.out"
  exec 3<&-
  wait "$pid"
  echo $? > "$label.status"
}

# check LABEL WANT_OUT: the run ended with 107, status 255 and WANT_OUT.
check() {
  local label=$1 prog=${1%%-*}
  [ "$(cat "$label.status")" = 255 ] || { echo "FAIL: $label: exit status $(cat "$label.status")"; fail=1; }
  { printf 'GEDCOM ERROR:  IO Error Number 107 has  occurred\n'
    printf '%s: in.txt: reading failed (error 107); check the disk or device, and read from a plain file\n' \
      "$( [ "$prog" = g2f ] && echo ged2flat || echo flat2ged)"; } > want.err
  cmp -s want.err "$label.err" || { echo "FAIL: $label: messages:"; head -3 "$label.err"; fail=1; }
  cmp -s "$2" "$label.out" || { echo "FAIL: $label: output differs from the whole records'"; fail=1; }
}

# --- ged2flat: 60,000 persons (3 MB), cut in the NAME of the one at 2 MB
awk 'BEGIN { printf "0 HEAD\r\n"
  for (i = 1; i <= 60000; i++)
    printf "0 @I%d@ INDI\r\n1 NAME Person%d /Family%d/\r\n1 SEX %s\r\n", i, i, i % 97, i % 2 ? "M" : "F"
  printf "0 TRLR\r\n" }' > whole.ged
cat > persons.def <<'EOF'
0 DEFINITION
1 define_record TYPE=A;FILE=SCREEN;FDLIM=|
1 define_field FIELD=1
1 define_field FIELD=2;LENGTH=200
1 define_field FIELD=3
0 INDI
1 - init_record TYPE=A
1 - put_xref TYPE=A;XREF=1
1 + put_record TYPE=A
1 NAME
2 - put_field TYPE=A;FIELD=2
1 SEX
2 - put_field TYPE=A;FIELD=3
EOF
# The first person line at or after 2 MB: the whole persons end there.
at=$(grep -b -a -m1 '^0 @I3[0-9]*@ INDI' <(tail -c +2000001 whole.ged) | cut -d: -f1)
at=$((2000000 + at))
head -c "$at" whole.ged > whole-records.ged
"$g2f" whole-records.ged persons.def > want.out
for run in threads plain; do
  envs=(-u GEDCOM_THREADS)
  [ "$run" = plain ] && envs=(GEDCOM_THREADS=0)
  cut_under "g2f-$run" whole.ged $((at + 40)) "${envs[@]}" -- "$g2f" in.txt persons.def
  check "g2f-$run" want.out
done

# --- flat2ged: 150,000 lines (3.3 MB), cut inside the line at 2 MB -------
awk 'BEGIN { for (i = 1; i <= 150000; i++) printf "P%06d\tName %d\n", i, i }' > whole.tsv
cat > lines.def <<'EOF'
0 DEFINITION
1 define_record TYPE=A;FILE=in.txt;FDLIM=TAB;NODE=INDI
1 define_field FIELD=1
1 define_field FIELD=2
0 OUTPUT
1 INDI
2 - field_to_ged XREF=1
2 NAME
3 - field_to_ged FIELD=2
2 NOTE a note long enough that the output fills the pipe after a few lines
2 NOTE and a second one, so that the program stops soon after it starts
EOF
at=$(head -c 2000000 whole.tsv | wc -l)
head -n "$at" whole.tsv > whole-lines.tsv
cut=$(( $(wc -c < whole-lines.tsv) + 5 ))
cp whole-lines.tsv in.txt
"$f2g" SCREEN lines.def > want-trailer.out
# The cut run ends before the trailer.
head -c -6 want-trailer.out > want.out
for run in threads plain; do
  envs=(-u GEDCOM_THREADS)
  [ "$run" = plain ] && envs=(GEDCOM_THREADS=0)
  cut_under "f2g-$run" whole.tsv "$cut" "${envs[@]}" -- "$f2g" SCREEN lines.def
  check "f2g-$run" want.out
done

[ "$fail" = 0 ] && echo "ok: inputs cut while read are reported, their cut records not converted"
exit "$fail"
