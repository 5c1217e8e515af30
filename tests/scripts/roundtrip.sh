#!/usr/bin/env bash
# Round trip: a flat file goes to GEDCOM with flat2ged and back with
# ged2flat, and comes out byte for byte as it went in.  First the bundled
# example examples/f2g-roundtrip, then a generated file of many records
# through the same two definitions.
# Usage: roundtrip.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
src=$2
f2g=$build/flat2ged/flat2ged
g2f=$build/ged2flat/ged2flat
ex=$src/examples/f2g-roundtrip
for b in "$f2g" "$g2f"; do
  [ -x "$b" ] || { echo "FAIL: program $b is missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# round_trip NAME RECORDS: converts NAME/people.txt to people.ged and back
# to people-again.txt; the GEDCOM file must hold RECORDS INDI records.
round_trip() {
  local name=$1 records=$2 dir=$scratch/$1 status count
  (cd "$dir" && "$f2g" people.ged to-gedcom.def && "$g2f" people.ged to-flat.def) \
    > "$dir/.log" 2>&1
  status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL: $name: exit status $status"; head -20 "$dir/.log"; fail=1; return
  fi
  count=$(grep -c '^0 @[^@]*@ INDI' "$dir/people.ged")
  [ "$count" = "$records" ] || { echo "FAIL: $name: $count INDI records, expected $records"; fail=1; }
  if ! cmp -s "$dir/people.txt" "$dir/people-again.txt"; then
    echo "FAIL: $name: people-again.txt differs from people.txt"
    diff "$dir/people.txt" "$dir/people-again.txt" | head -20
    fail=1
  fi
}

mkdir "$scratch/example"
cp "$ex/people.txt" "$ex/to-gedcom.def" "$ex/to-flat.def" "$scratch/example/"
round_trip example "$(wc -l < "$ex/people.txt")"

mkdir "$scratch/generated"
cp "$ex/to-gedcom.def" "$ex/to-flat.def" "$scratch/generated/"
awk 'BEGIN {
  split("JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC", mon, " ")
  for (n = 1; n <= 5000; n++)
    printf "I%d,Given%d Middle /Surname%d/,%s,%d %s %d,Place %d,\n",
           n, n, n % 97, (n % 2 ? "M" : "F"), n % 28 + 1, mon[n % 12 + 1],
           1600 + n % 400, n % 50
}' > "$scratch/generated/people.txt"
round_trip generated 5000

exit $fail
