#!/usr/bin/env bash
# flat2ged reads a CSV file that Python's standard csv module writes, as
# a spreadsheet program would save it: a header row, ';' between cells,
# UTF-8 with a byte-order mark, CR LF after each row, and values holding
# the delimiter, commas, double quotes and line ends (LF, CR LF, CR).
# Python also writes the GEDCOM that must come out, from the same rows
# (each value's lines a line and its CONT lines, empty values left out),
# and the two are compared byte for byte.
# Usage: f2g_csv_python.sh BUILD_DIR SOURCE_DIR
set -u
f2g=$(cd "$1" && pwd)/flat2ged/flat2ged
[ -x "$f2g" ] || { echo "FAIL: program $f2g is missing"; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

cat > people.def <<'DEF'
0 DEFINITION
1 define_record TYPE=A;FILE=people.csv;FORMAT=CSV;FDLIM=SEMICOLON;SKIP=1
1 define_field FIELD=1
1 define_field FIELD=2
1 define_field FIELD=3
1 define_field FIELD=4
0 HEAD
1 CHAR UTF-8
0 OUTPUT
1 INDI
2 - field_to_ged XREF=1
2 NAME
3 - field_to_ged FIELD=2
2 RESI
3 PLAC
4 - field_to_ged FIELD=3
2 NOTE
3 - field_to_ged FIELD=4
0 TRLR
DEF

python3 - <<'PY' || exit 1
import csv, random, re

rng = random.Random(15)
WORD = list('abcXYZ019') + ['\u00e9', '\u20ac', '\u00df', '"', ',', ';', "'", '.']

def text_line():
    # A line of words: it neither begins nor ends with a blank, as the
    # GEDCOM line after the tag keeps no blanks of its own there.
    return ' '.join(''.join(rng.choice(WORD) for _ in range(rng.randint(1, 6)))
                    for _ in range(rng.randint(1, 4)))

def value(lines_max, empty_share):
    if rng.random() < empty_share:
        return ''
    lines = [text_line() for _ in range(rng.randint(1, lines_max))]
    out = lines[0]
    for line in lines[1:]:
        out += rng.choice(['\n', '\r\n', '\r']) + line
    return out

rows = [['id', 'name', 'place; parish', 'note']]
for n in range(1, 401):
    rows.append(['I%d' % n, value(2, 0.0), value(1, 0.2), value(4, 0.3)])

with open('people.csv', 'w', encoding='utf-8-sig', newline='') as f:
    csv.writer(f, delimiter=';', lineterminator='\r\n', quoting=csv.QUOTE_MINIMAL).writerows(rows)

def lines_of(level, tag, v):
    parts = re.split(r'\r\n|\r|\n', v)
    out = ['%d %s %s' % (level, tag, parts[0])]
    out += ['%d CONT %s' % (level + 1, p) if p else '%d CONT' % (level + 1) for p in parts[1:]]
    return out

ged = ['0 HEAD', '1 CHAR UTF-8']
for ident, name, place, note in rows[1:]:
    ged.append('0 @%s@ INDI' % ident)
    ged += lines_of(1, 'NAME', name)
    if place:
        ged.append('1 RESI')
        ged += lines_of(2, 'PLAC', place)
    if note:
        ged += lines_of(1, 'NOTE', note)
ged.append('0 TRLR')
with open('expected.ged', 'wb') as f:
    f.write(''.join(line + '\r\n' for line in ged).encode('utf-8'))
PY

fail=0
for threads in default 0; do
  rm -f out.ged
  if [ "$threads" = default ]; then
    "$f2g" out.ged people.def > out.txt 2>&1
  else
    GEDCOM_THREADS=$threads "$f2g" out.ged people.def > out.txt 2>&1
  fi
  status=$?
  [ "$status" = 0 ] || { echo "FAIL: flat2ged ended with status $status (threads: $threads)"; cat out.txt; fail=1; }
  [ -s out.txt ] && { echo "FAIL: flat2ged wrote messages (threads: $threads)"; cat out.txt; fail=1; }
  if ! cmp -s expected.ged out.ged; then
    echo "FAIL: the GEDCOM differs from what Python expects (threads: $threads)"
    diff expected.ged out.ged | head -20
    fail=1
  fi
done
[ "$fail" = 0 ] && echo "ok: flat2ged reads the CSV Python writes into the values Python wrote"
exit "$fail"
