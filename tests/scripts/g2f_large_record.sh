#!/usr/bin/env bash
# ged2flat --max-record on a record of 4 MiB made of short lines (one
# tree node for every 8 bytes of input): the record converts, with and
# without threads, to exactly the expected output, and the run's peak
# memory stays within a small multiple of the record's size.  The memory
# limit is checked only in builds without a sanitizer, whose own memory
# would swamp it; nothing here is timed.
#
# Usage: g2f_large_record.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
g2f=$build/ged2flat/ged2flat
[ -x "$g2f" ] || { echo "FAIL: program $g2f is missing"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null; }
measure=1
for option in GEDCOM_SANITIZE GEDCOM_TSAN; do
  case $(cache "$option" | tr '[:lower:]' '[:upper:]') in
    ON|1|TRUE|YES|Y) measure=0 ;;
  esac
done
if [ "$measure" = 1 ] && [ ! -x /usr/bin/time ]; then
  echo "SKIP: /usr/bin/time (GNU time) is missing; tools/deps.sh installs it"
  exit 77
fi

buffer=4194304
# As stored, each line takes its level digits, its text after the blank
# and one line-end byte: "2 CONT n" 8 bytes, the INDI line 11, NAME 10,
# NOTE 11, SEX 7.  The record takes as many CONT lines as the buffer
# holds with the end byte and the first digit of the next record's level,
# which the reader looks at before it stops.
conts=$(( (buffer - 2 - 11 - 10 - 11 - 7) / 8 ))
cd "$scratch" || exit 1
awk -v n="$conts" 'BEGIN {
  printf "0 HEAD\n0 @I1@ INDI\n1 NAME Ann\n1 NOTE long\n"
  for (i = 0; i < n; i++) print "2 CONT n"
  printf "1 SEX M\n0 @I2@ INDI\n1 NAME Bob\n1 SEX F\n0 TRLR\n"
}' > in.ged
cat > in.def <<'EOF'
0 DEFINITION
1 define_record TYPE=A;FILE=out.txt
1 define_field FIELD=1;LENGTH=4
1 define_field FIELD=2
1 define_field FIELD=3;LENGTH=1;DEFAULT=U
0 INDI
1 - init_record TYPE=A
1 - put_xref TYPE=A;XREF=1
1 + put_record TYPE=A
1 NAME
2 - put_field TYPE=A;FIELD=2
1 SEX
2 - put_field TYPE=A;FIELD=3
EOF
printf 'I1  Ann,M\nI2  Bob,F\n' > want.txt

# run LABEL ENV...: converts in.ged under env ENV... and checks status,
# messages and output; with measuring, checks the peak resident size too.
run() {
  local label=$1 status peak timer=()
  shift
  [ "$measure" = 1 ] && timer=(/usr/bin/time -o time.txt -f %M)
  rm -f out.txt
  env "$@" "${timer[@]}" "$g2f" --max-record=$buffer in.ged in.def \
    > stdout.txt 2> stderr.txt
  status=$?
  [ "$status" = 0 ] || { echo "FAIL: $label: exit status $status"; fail=1; }
  [ -s stdout.txt ] && { echo "FAIL: $label: output on stdout"; fail=1; }
  [ -s stderr.txt ] && { echo "FAIL: $label: messages:"; head -5 stderr.txt; fail=1; }
  cmp -s want.txt out.txt || { echo "FAIL: $label: out.txt differs"; head -5 out.txt; fail=1; }
  if [ "$measure" = 1 ]; then
    peak=$(tail -1 time.txt)
    [ -n "${VERBOSE:-}" ] && echo "$label: peak $peak KB"
    # The record buffer and one 40-byte node per 8-byte line come to
    # about 6 times the buffer; 8 times leaves room for the program
    # itself, not for a second copy of the tree.
    if [ "$peak" -gt $(( buffer * 8 / 1024 )) ]; then
      echo "FAIL: $label: peak memory $peak KB for a $((buffer / 1048576)) MiB record"
      fail=1
    fi
  fi
}
run "one thread" GEDCOM_THREADS=0
run "threads" -u GEDCOM_THREADS

[ "$fail" = 0 ] && echo "PASS"
exit "$fail"
