#!/usr/bin/env bash
# Spreadsheet round trip on real GEDCOM files (pres2020.ged, Queen.ged and
# royal92.ged of ../shared/corpus): the persons (id, name, sex, birth and
# death dates in ISO form, and places) go to CSV with a header row
# (ged2flat, data/g2f_csv_persons.def), that CSV goes back to GEDCOM
# (flat2ged, data/csv_roundtrip_persons.def: SKIP=1, DATE=ISO, the XREF
# from the id column), and that GEDCOM goes to CSV again with the first
# definition.  The two CSV files must be identical byte for byte.  Each
# program's step is also run with GEDCOM_THREADS=0 and must give the same
# files, messages and status.  Prints per file the number of rows (persons,
# header not counted) and whether the two CSV files are identical.
# Usage: csv_roundtrip_corpus.sh BUILD_DIR SOURCE_DIR (exit 77: no corpus).
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
corpus=$src/../shared/corpus
if [ ! -d "$corpus" ]; then
  echo "skipped: no GEDCOM corpus at $corpus"
  exit 77
fi
g2f=$build/ged2flat/ged2flat
f2g=$build/flat2ged/flat2ged
for b in "$g2f" "$f2g"; do
  [ -x "$b" ] || { echo "FAIL: program $b is missing"; exit 1; }
done
to_csv=$src/tests/scripts/data/g2f_csv_persons.def
to_ged=$src/tests/scripts/data/csv_roundtrip_persons.def
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# step DIR THREADS COMMAND...: runs COMMAND in DIR (created) with
# GEDCOM_THREADS set to THREADS, or unset when THREADS is empty; its
# standard output, standard error and exit status go to files in DIR.
# Fails when the status is not 0 or anything was written to stderr.
step() {
  local dir=$1 threads=$2
  shift 2
  mkdir -p "$dir"
  if [ -n "$threads" ]; then
    (cd "$dir" && GEDCOM_THREADS=$threads "$@" > .stdout 2> .stderr)
  else
    (cd "$dir" && env -u GEDCOM_THREADS "$@" > .stdout 2> .stderr)
  fi
  echo $? > "$dir/.status"
  if [ "$(cat "$dir/.status")" != 0 ] || [ -s "$dir/.stderr" ]; then
    echo "FAIL: $dir: exit status $(cat "$dir/.status")"; head -3 "$dir/.stderr"
    return 1
  fi
}

# same_run A B: the two runs' folders hold the same files, byte for byte.
same_run() {
  diff -r "$1" "$2" > /dev/null || {
    echo "FAIL: ${1#"$work"/} and ${2#"$work"/} differ (GEDCOM_THREADS=0 parity)"
    diff -r "$1" "$2" | head -5
    fail=1
  }
}

for name in pres2020.ged Queen.ged royal92.ged; do
  [ -f "$corpus/$name" ] || { echo "FAIL: $name is not in $corpus"; fail=1; continue; }
  d=$work/$name
  step "$d/csv1" "" "$g2f" --max-record=1048576 "$corpus/$name" "$to_csv" || { fail=1; continue; }
  step "$d/csv1-t0" 0 "$g2f" --max-record=1048576 "$corpus/$name" "$to_csv" || { fail=1; continue; }
  same_run "$d/csv1" "$d/csv1-t0"

  mkdir -p "$d/ged" "$d/ged-t0"
  cp "$d/csv1/persons.csv" "$d/ged/"
  cp "$d/csv1/persons.csv" "$d/ged-t0/"
  step "$d/ged" "" "$f2g" persons.ged "$to_ged" || { fail=1; continue; }
  step "$d/ged-t0" 0 "$f2g" persons.ged "$to_ged" || { fail=1; continue; }
  same_run "$d/ged" "$d/ged-t0"

  step "$d/csv2" "" "$g2f" --max-record=1048576 "$d/ged/persons.ged" "$to_csv" || { fail=1; continue; }

  rows=$(($(grep -ac '^0 @[^@]*@ INDI' "$d/ged/persons.ged")))
  persons=$(($(grep -ac '^0 @[^@]*@ INDI' "$corpus/$name")))
  [ "$rows" = "$persons" ] || { echo "FAIL: $name: $rows persons back in GEDCOM, $persons INDI records"; fail=1; }
  if cmp -s "$d/csv1/persons.csv" "$d/csv2/persons.csv"; then
    echo "ok: $name: $rows rows, the two CSV files are identical"
  else
    echo "FAIL: $name: $rows rows, the second CSV file differs from the first"
    diff "$d/csv1/persons.csv" "$d/csv2/persons.csv" | head -10
    fail=1
  fi
done
exit "$fail"
