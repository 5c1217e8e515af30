#!/usr/bin/env bash
# The CSV reader and writer of common/ against Python's standard csv
# module as an independent implementation: files Python writes (quotes,
# delimiters and line ends inside values, ',' ';' and tab, CR LF, LF and
# CR, UTF-8 with a byte-order mark) must read as Python reads them, and
# what the writer writes must read in Python as the values written.
# Usage: csv_python.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
driver=$build/tests/csv_driver
[ -x "$driver" ] || { echo "FAIL: $driver is missing"; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "SKIP: python3 is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$driver" "$scratch" <<'PY'
import csv, io, random, subprocess, sys

driver, scratch = sys.argv[1], sys.argv[2]
rng = random.Random(4180)
DELIMS = {',': ',', ';': 'SEMICOLON', '\t': 'TAB'}
failures = 0

def fail(msg):
    global failures
    failures += 1
    if failures <= 20:
        print('FAIL:', msg)

def random_rows(alphabet, count, empty_rows):
    rows = []
    for _ in range(count):
        if empty_rows and rng.random() < 0.05:
            rows.append([])
            continue
        row = []
        for _ in range(rng.randint(1, 6)):
            n = 0 if rng.random() < 0.2 else rng.randint(1, 10)
            row.append(''.join(rng.choice(alphabet) for _ in range(n)))
        rows.append(row)
    return rows

def hex_field(b):
    return b.hex() if b else '-'

# Python writes, the reader reads: the same cells and first lines as
# Python's own reader finds in the same bytes.
BYTE_ALPHABET = list('aZ 0"",;\t\r\n') + ['\xe9', '\xff']
TEXT_ALPHABET = list('aZ 0"",;\t\r\n') + ['\xe9', '\u20ac', '\u00df']
variants = []
for delim in DELIMS:
    variants.append((delim, '\r\n', csv.QUOTE_MINIMAL, 'latin-1'))
    variants.append((delim, '\n', csv.QUOTE_ALL, 'latin-1'))
    variants.append((delim, '\r', csv.QUOTE_ALL, 'latin-1'))
    variants.append((delim, '\r\n', csv.QUOTE_MINIMAL, 'utf-8-sig'))
for k, (delim, term, quoting, enc) in enumerate(variants):
    alphabet = TEXT_ALPHABET if enc == 'utf-8-sig' else BYTE_ALPHABET
    rows = random_rows(alphabet, 300, True)
    sio = io.StringIO(newline='')
    csv.writer(sio, delimiter=delim, lineterminator=term, quoting=quoting).writerows(rows)
    data = sio.getvalue().encode(enc)
    path = f'{scratch}/py{k}.csv'
    with open(path, 'wb') as f:
        f.write(data)
    text = data.decode('utf-8-sig' if enc == 'utf-8-sig' else 'latin-1')
    expected, prev = [], 0
    reader = csv.reader(io.StringIO(text, newline=''), delimiter=delim)
    for row in reader:
        if row:
            expected.append((prev + 1, row))
        prev = reader.line_num
    if [r for _, r in expected] != [r for r in rows if r]:
        fail(f'variant {k}: Python does not read back its own rows')
    out = subprocess.run([driver, 'read', DELIMS[delim], path], capture_output=True, check=True).stdout
    got = []
    for line in out.decode('ascii').splitlines():
        parts = line.split(' ')
        if parts[0] == 'R':
            dec = 'utf-8' if enc == 'utf-8-sig' else 'latin-1'
            got.append((int(parts[1]), [bytes.fromhex(p).decode(dec) if p != '-' else '' for p in parts[2:]]))
        elif parts[0] != 'E':
            fail(f'variant {k}: driver said {line!r}')
    if got != expected:
        for i, (g, e) in enumerate(zip(got + [None] * len(expected), expected)):
            if g != e:
                fail(f'variant {k} ({delim!r}, {term!r}, {enc}) record {i}: read {g!r}, Python {e!r}')
                break
        if len(got) != len(expected):
            fail(f'variant {k}: {len(got)} records, Python {len(expected)}')

# The writer writes, Python reads: the values written.
WRITE_ALPHABET = [chr(c) for c in b'aZ 0"",;\t\r\n'] + ['\xe9', '\xff']
for delim, name in DELIMS.items():
    for end in ('crlf', 'lf', 'cr'):
        rows = random_rows(WRITE_ALPHABET, 300, False)
        feed = ''.join(' '.join(hex_field(v.encode('latin-1')) for v in row) + '\n' for row in rows)
        out = subprocess.run([driver, 'write', name, end], input=feed.encode('ascii'),
                             capture_output=True, check=True).stdout
        back = list(csv.reader(io.StringIO(out.decode('latin-1'), newline=''), delimiter=delim))
        if back != rows:
            for i, (b, r) in enumerate(zip(back, rows)):
                if b != r:
                    fail(f'writer {delim!r} {end} record {i}: Python read {b!r}, written {r!r}')
                    break
            if len(back) != len(rows):
                fail(f'writer {delim!r} {end}: Python read {len(back)} records of {len(rows)}')

sys.exit(1 if failures else 0)
PY
