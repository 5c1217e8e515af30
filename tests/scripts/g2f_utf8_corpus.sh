#!/usr/bin/env bash
# Every file of ../shared/corpus converted with --utf8 (and a record and
# cross-reference limit that fit them all): exit status 0 and nothing on
# standard error; persons as CSV (data/g2f_csv_persons.def) with one row
# per INDI record after the header; and every CONT and CONC line of the
# NOTE records (data/g2f_utf8_notes.def), which hold the torture tests'
# table of every ANSEL character and combination, as Python converts it
# on its own: ANSEL by a table of known pairs (each mark moved behind its
# letter), ANSI by Python's Windows-1252 codec, UTF-8 as it is; all of
# it valid UTF-8 in Unicode's NFC.  Prints, per file, its declared and
# detected character set and its row count.
# Usage: g2f_utf8_corpus.sh BUILD_DIR SOURCE_DIR (exit 77: no corpus or no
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
count=0

for f in "$corpus"/*.ged; do
  name=$(basename "$f")
  dir=$work/$name
  mkdir -p "$dir"
  for def in g2f_csv_persons g2f_utf8_notes; do
    (cd "$dir" && "$bin" --utf8 --max-record=1048576 --max-xref=20 "$f" \
       "$src/tests/scripts/data/$def.def" > "$def.out" 2> "$def.err")
    status=$?
    if [ "$status" != 0 ] || [ -s "$dir/$def.err" ]; then
      echo "FAIL: $name with $def: exit status $status"; head -3 "$dir/$def.err"; fail=1
    fi
  done
  python3 - "$f" "$dir/persons.csv" "$dir/notes.csv" "$name" <<'PY' || fail=1
import csv, io, re, sys, unicodedata
ged_path, persons_path, notes_path, name = sys.argv[1:]

# ANSEL's graphic characters and combining marks, with GEDCOM's
# additions: the known pairs.
SPACING = {0xA1: 'Ł', 0xA2: 'Ø', 0xA3: 'Đ', 0xA4: 'Þ', 0xA5: 'Æ', 0xA6: 'Œ', 0xA7: 'ʹ',
           0xA8: '·', 0xA9: '♭', 0xAA: '®', 0xAB: '±', 0xAC: 'Ơ', 0xAD: 'Ư', 0xAE: 'ʼ',
           0xB0: 'ʻ', 0xB1: 'ł', 0xB2: 'ø', 0xB3: 'đ', 0xB4: 'þ', 0xB5: 'æ', 0xB6: 'œ',
           0xB7: 'ʺ', 0xB8: 'ı', 0xB9: '£', 0xBA: 'ð', 0xBC: 'ơ', 0xBD: 'ư', 0xBE: '□',
           0xBF: '■', 0xC0: '°', 0xC1: 'ℓ', 0xC2: '℗', 0xC3: '©', 0xC4: '♯', 0xC5: '¿',
           0xC6: '¡', 0xCD: 'e', 0xCE: 'o', 0xCF: 'ß'}
MARKS = {0xE0: '\u0309', 0xE1: '\u0300', 0xE2: '\u0301', 0xE3: '\u0302', 0xE4: '\u0303',
         0xE5: '\u0304', 0xE6: '\u0306', 0xE7: '\u0307', 0xE8: '\u0308', 0xE9: '\u030C',
         0xEA: '\u030A', 0xEB: '\uFE20', 0xEC: '\uFE21', 0xED: '\u0315', 0xEE: '\u030B',
         0xEF: '\u0310', 0xF0: '\u0327', 0xF1: '\u0328', 0xF2: '\u0323', 0xF3: '\u0324',
         0xF4: '\u0325', 0xF5: '\u0333', 0xF6: '\u0332', 0xF7: '\u0326', 0xF8: '\u031C',
         0xF9: '\u032E', 0xFA: '\uFE22', 0xFB: '\uFE23', 0xFC: '\u0338', 0xFE: '\u0313'}

def ansel(b):
    out, marks = [], ''
    for c in b:
        if c in MARKS:
            marks += MARKS[c]
            continue
        out.append((chr(c) if c < 128 else SPACING.get(c, '\ufffd')) + marks)
        marks = ''
    if marks:
        out.append('\u00a0' + marks)
    return ''.join(out)

data = open(ged_path, 'rb').read()
bom = data.startswith(b'\xef\xbb\xbf')
if bom:
    data = data[3:]
lines = re.split(rb'\r\n|\r|\n', data)
declared = ''
for l in lines[1:]:
    m = re.match(rb'\s*(\d+) (\S+)(?:[ \t]+(\S*))?', l)
    if not m or m[1] == b'0':
        break
    if m[1] == b'1' and m[2] == b'CHAR':
        declared = (m[3] or b'').decode('ascii').upper()
        break
try:
    data.decode('utf-8')
    valid8, high = True, any(c > 127 for c in data)
except UnicodeDecodeError:
    valid8, high = False, True
if bom:
    detected = 'UTF-8'
elif declared in ('ASCII', 'ANSI') and valid8 and high:
    detected = 'UTF-8'
elif declared in ('ANSEL', 'ANSI', 'ASCII', 'UTF-8'):
    detected = declared
else:
    detected = 'UTF-8' if valid8 else 'ANSEL'
convert = {'UTF-8': lambda b: b.decode('utf-8'), 'ANSI': lambda b: b.decode('cp1252'),
           'ANSEL': ansel, 'ASCII': lambda b: b.decode('ascii')}[detected]

indi, notes, in_note = 0, [], False
for l in lines:
    m = re.match(rb'\s*(\d+) (?:(@[^@]+@) )?(\S+)(?:[ \t]+(.*))?$', l)
    if not m:
        continue
    level, tag, value = int(m[1]), m[3], m[4] or b''
    if level == 0:
        indi += tag == b'INDI'
        in_note = tag == b'NOTE'
    elif in_note and level == 1 and tag in (b'CONT', b'CONC'):
        notes.append([tag.decode(), unicodedata.normalize('NFC', convert(value))])

def rows(path):
    raw = open(path, 'rb').read()
    text = raw.decode('utf-8')  # raises on invalid UTF-8
    assert unicodedata.is_normalized('NFC', text), path + ' is not NFC'
    return list(csv.reader(io.StringIO(text, newline='')))

ok = True
persons = rows(persons_path)
if len(persons) - 1 != indi:
    print('FAIL: %s: %d person rows for %d INDI records' % (name, len(persons) - 1, indi))
    ok = False
got = rows(notes_path)
if got != notes:
    print('FAIL: %s: %d note lines, %d expected' % (name, len(got), len(notes)))
    for g, w in zip(got, notes):
        if g != w:
            print('  got      %r\n  expected %r' % (g, w))
            break
    ok = False
print('%-26s declared %-8s detected %-6s %5d persons %5d note lines' %
      (name, declared or '-', detected, len(persons) - 1, len(got)))
sys.exit(0 if ok else 1)
PY
  count=$((count + 1))
done

[ "$count" -gt 0 ] || { echo "FAIL: no .ged file in $corpus"; fail=1; }
[ "$fail" = 0 ] && echo "ok: $count corpus files converted to UTF-8"
exit "$fail"
