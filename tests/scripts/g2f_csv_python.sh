#!/usr/bin/env bash
# ged2flat's CSV files read by an independent reader, Python's standard csv
# module.  Every end-to-end case of ged2flat with expected/cells.json is
# run again here, and each file that cells.json names must read, with the
# delimiter it gives, as exactly its rows of cells; every file a FORMAT=CSV
# type of the case's definitions writes must be among them.  The examples
# with a CSV type are run too, and each of their CSV files must read as
# rows of one width.
# Usage: g2f_csv_python.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
bin=$build/ged2flat/ged2flat
[ -x "$bin" ] || { echo "FAIL: program $bin is missing"; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# The files the FORMAT=CSV types of the definitions in folder $1 write.
csv_files() {
  grep -hiE '^1 define_record .*FORMAT=CSV' "$1"/*.def 2>/dev/null |
    grep -ioE 'FILE=[^;]*' | sed 's/^[Ff][Ii][Ll][Ee]=//' | sort -u
}

n=0
for case in "$src"/tests/e2e/ged2flat/*/; do
  case=${case%/}
  [ -f "$case/expected/cells.json" ] || continue
  n=$((n + 1))
  name=$(basename "$case")
  dir=$scratch/$name
  mkdir -p "$dir"
  for f in "$case"/*; do
    case $(basename "$f") in args|stdin|setup.sh|expected) ;; *) cp -R "$f" "$dir"/ ;; esac
  done
  args=()
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case/args"
  (cd "$dir" && "$bin" "${args[@]}" > /dev/null 2>&1 < /dev/null)
  python3 - "$case/expected/cells.json" "$dir" "$name" $(csv_files "$case") <<'PY' || fail=1
import csv, json, os, sys
cells_path, folder, name, written = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
want = json.load(open(cells_path, encoding='utf-8'))
bad = False
for f in written:
    if f not in want:
        print(f'FAIL: {name}: {f} is written as CSV but cells.json has no rows for it')
        bad = True
for f, expected in want.items():
    path = os.path.join(folder, f)
    if not os.path.exists(path):
        print(f'FAIL: {name}: {f} was not written')
        bad = True
        continue
    with open(path, newline='', encoding='latin-1') as fp:
        rows = list(csv.reader(fp, delimiter=expected['delimiter'], strict=True))
    if rows != expected['rows']:
        bad = True
        for i, (got, exp) in enumerate(zip(rows + [None] * len(expected['rows']), expected['rows'])):
            if got != exp:
                print(f'FAIL: {name}: {f} row {i + 1}: Python reads {got!r}, expected {exp!r}')
                break
        if len(rows) != len(expected['rows']):
            print(f'FAIL: {name}: {f}: Python reads {len(rows)} rows, expected {len(expected["rows"])}')
sys.exit(1 if bad else 0)
PY
done
[ "$n" -gt 0 ] || { echo "FAIL: no ged2flat case has expected/cells.json"; exit 1; }

for ex in "$src"/examples/*/; do
  ex=${ex%/}
  files=$(csv_files "$ex")
  [ -n "$files" ] && [ -f "$ex/cmd" ] || continue
  out=$scratch/example-$(basename "$ex")
  bash "$src/examples/run_example.sh" "$build" "$ex" "$out" || { echo "FAIL: example $(basename "$ex") did not run"; fail=1; continue; }
  for f in $files; do
    delim=$(grep -hiE "^1 define_record .*FILE=$f(;|\$)" "$ex"/*.def | grep -ioE 'FDLIM=[^;]*' | head -1 | sed 's/^[^=]*=//')
    python3 - "$out/$f" "${delim:-,}" "$(basename "$ex")" <<'PY' || fail=1
import csv, sys
path, delim, name = sys.argv[1], sys.argv[2], sys.argv[3]
names = {'TAB': '\t', 'SEMICOLON': ';'}
delim = names.get(delim.upper(), delim[0])
with open(path, newline='', encoding='latin-1') as fp:
    rows = list(csv.reader(fp, delimiter=delim, strict=True))
widths = {len(r) for r in rows}
if len(rows) < 2 or len(widths) != 1:
    print(f'FAIL: example {name}: {path}: {len(rows)} rows of widths {sorted(widths)}')
    sys.exit(1)
PY
  done
done

[ "$fail" = 0 ] && echo "ok: Python's csv reads ged2flat's CSV files as expected ($n cases)"
exit "$fail"
