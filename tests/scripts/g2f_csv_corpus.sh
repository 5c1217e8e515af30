#!/usr/bin/env bash
# Persons of real GEDCOM files (pres2020.ged, Queen.ged and royal92.ged of
# ../shared/corpus) exported to CSV with a header row and ISO dates
# (data/g2f_csv_persons.def), and read back by Python's standard csv
# module: one row per INDI record in file order after the header, every
# row as wide as the header, and each person's id, and birth and death
# places, as the GEDCOM file gives them; dates of the plain forms (day,
# month and year, with ABT, BEF or AFT) in the ISO form Python works out
# on its own.
# Usage: g2f_csv_corpus.sh BUILD_DIR SOURCE_DIR (exit 77: no corpus or no
# python3 here).
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
corpus=$src/../shared/corpus
if [ ! -d "$corpus" ]; then
  echo "skipped: no GEDCOM corpus at $corpus"
  exit 77
fi
command -v python3 >/dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
bin=$build/ged2flat/ged2flat
def=$src/tests/scripts/data/g2f_csv_persons.def
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

for name in pres2020.ged Queen.ged royal92.ged; do
  [ -f "$corpus/$name" ] || { echo "FAIL: $name is not in $corpus"; fail=1; continue; }
  dir=$work/$name
  mkdir -p "$dir"
  (cd "$dir" && "$bin" --max-record=1048576 "$corpus/$name" "$def" > stdout 2> stderr)
  status=$?
  if [ "$status" != 0 ] || [ -s "$dir/stderr" ]; then
    echo "FAIL: $name: exit status $status"; head -3 "$dir/stderr"; fail=1; continue
  fi
  python3 - "$corpus/$name" "$dir/persons.csv" "$name" <<'PY' || fail=1
import csv, re, sys
ged_path, csv_path, name = sys.argv[1:]
MONTHS = 'JAN FEB MAR APR MAY JUN JUL AUG SEP OCT NOV DEC'.split()

def iso(value):
    """The ISO form of a plain GEDCOM date, or None for any other form."""
    words = value.upper().split()
    pre, post = '', ''
    if words and words[0] in ('ABT', 'BEF', 'AFT'):
        q = words.pop(0)
        pre, post = {'ABT': ('', '~'), 'BEF': ('../', ''), 'AFT': ('', '/..')}[q]
    if not 1 <= len(words) <= 3 or not re.fullmatch(r'\d{1,4}', words[-1]) or int(words[-1]) == 0:
        return None
    date = '%04d' % int(words[-1])
    if len(words) >= 2:
        if words[-2] not in MONTHS:
            return None
        date += '-%02d' % (MONTHS.index(words[-2]) + 1)
    if len(words) == 3:
        if not re.fullmatch(r'\d{1,2}', words[0]) or not 1 <= int(words[0]) <= 28:
            return None  # days that may not exist are left to the unit tests
        date += '-%02d' % int(words[0])
    return pre + date + post

# The persons as the GEDCOM file has them: the last value of each line
# wanted, as put_field keeps the last one it is given.
data = open(ged_path, 'rb').read().decode('latin-1')
if data.startswith('\xef\xbb\xbf'):
    data = data[3:]
persons, cur, path = [], None, []
for line in re.split(r'\r\n|\r|\n', data):
    # The value begins after the blanks that follow the tag, as the reader
    # takes it.
    m = re.match(r'\s*(\d+) (?:(@[^@]+@) )?(\S+)(?:[ \t]+(.*))?$', line)
    if not m:
        continue
    level, xref, tag, value = int(m[1]), m[2], m[3], m[4] or ''
    del path[level:]
    path.append(tag)
    if level == 0:
        cur = None
        if tag == 'INDI':
            cur = {'id': (xref or '').strip('@')}
            persons.append(cur)
    elif cur is not None and level == 2 and path[1] in ('BIRT', 'DEAT') and tag in ('DATE', 'PLAC'):
        cur[path[1] + tag] = value

with open(csv_path, newline='', encoding='latin-1') as fp:
    rows = list(csv.reader(fp, strict=True))
bad = []
header = ['id', 'name', 'sex', 'born', 'birth place', 'died', 'death place']
if not rows or rows[0] != header:
    bad.append(f'header {rows[:1]!r}')
body = rows[1:]
if len(body) != len(persons):
    bad.append(f'{len(body)} rows for {len(persons)} INDI records')
dates = 0
for row, p in zip(body, persons):
    if len(row) != len(header):
        bad.append(f'row of {p["id"]} has {len(row)} cells: {row!r}')
        continue
    want = {0: p['id'], 4: p.get('BIRTPLAC', ''), 6: p.get('DEATPLAC', '')}
    for col, key in ((3, 'BIRTDATE'), (5, 'DEATDATE')):
        if key in p and iso(p[key]) is not None:
            want[col] = iso(p[key])
            dates += 1
    for col, value in want.items():
        if row[col] != value:
            bad.append(f'{p["id"]} {header[col]}: {row[col]!r}, expected {value!r}')
for b in bad[:10]:
    print(f'FAIL: {name}: {b}')
if not bad:
    print(f'ok: {name}: {len(body)} persons, {dates} dates checked, {len(header)} columns')
sys.exit(1 if bad else 0)
PY
done
exit "$fail"
