#!/usr/bin/env bash
# Fixed-length fields of 1 to 12 positions, justified left and right,
# over names with 2-, 3- and 4-byte UTF-8 characters (and a name in
# ANSEL, whose marks compose with their letters), with and without
# --utf8: the output is always valid UTF-8; with --utf8 every field is
# exactly LENGTH characters, the name's first (or last) characters
# filled out; without it exactly LENGTH bytes, the longest head (or
# tail) of whole characters that fits, filled out.
# Usage: g2f_widths.sh BUILD_DIR SOURCE_DIR (exit 77: no python3 here).
set -u
build=$(cd "$1" && pwd)
command -v python3 >/dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
bin=$build/ged2flat/ged2flat
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$bin" "$work" <<'PY'
import os, subprocess, sys, unicodedata
bin, work = sys.argv[1:]
names = ['Hlöðvir /Þorfinnsson/', 'Ærøskøbing Ålborg', '李小龍 /李/', 'Ἀλέξανδρος',
         '😀𐌰😀𐌱 /Four/', 'aé李😀aé李😀', 'Plain /Ascii/']
ansel = {b'Fran\xf0cois /Ren\xe2e/': 'François /René/', b'\xe3\xe2a\xe8o\xa1\xb9': 'ấöŁ£'}
widths = range(1, 13)
fields = ''.join('1 define_field FIELD=%d;LENGTH=%d;FILL=%s%s\n' %
                 (2 * w - 1 + j, w, '.' if j else '_', ';JUSTIFY=R' if j else '')
                 for w in widths for j in (0, 1))
puts = ''.join('2 - put_field TYPE=A;FIELD=%d\n' % f for f in range(1, 2 * len(widths) + 1))
definition = ('0 DEFINITION\n1 define_record TYPE=A;FILE=fixed.txt;FDLIM=|\n' + fields +
              '0 INDI\n1 - init_record TYPE=A\n1 + put_record TYPE=A\n1 NAME\n' + puts)
open(os.path.join(work, 'w.def'), 'w').write(definition)

def gedcom(charset, values):
    text = b'0 HEAD\n1 CHAR ' + charset + b'\n'
    for i, v in enumerate(values):
        text += b'0 @I%d@ INDI\n1 NAME ' % (i + 1) + v + b'\n'
    return text + b'0 TRLR\n'

def expect(name, w, right, fill, chars):
    """The field as it should be: in characters, or in bytes keeping whole
    characters."""
    if chars:
        body = name[-w:] if right else name[:w]
        pad = fill * (w - len(body))
    else:
        b = name.encode()
        keep = ''
        if right:
            for k in range(len(name)):
                if len(name[k:].encode()) <= w:
                    keep = name[k:]
                    break
        else:
            for k in range(len(name), -1, -1):
                if len(name[:k].encode()) <= w:
                    keep = name[:k]
                    break
        body, pad = keep, fill * (w - len(keep.encode()))
    return pad + body if right else body + pad

fail = 0
runs = [('utf8-file', b'UTF-8', [n.encode() for n in names], names, ['--utf8']),
        ('utf8-bytes', b'UTF-8', [n.encode() for n in names], names, []),
        ('ansel', b'ANSEL', list(ansel), [unicodedata.normalize('NFC', v) for v in ansel.values()], ['--utf8'])]
for label, cs, raw, texts, opts in runs:
    d = os.path.join(work, label)
    os.makedirs(d)
    open(os.path.join(d, 'in.ged'), 'wb').write(gedcom(cs, raw))
    p = subprocess.run([bin] + opts + ['in.ged', os.path.join(work, 'w.def')], cwd=d,
                       capture_output=True)
    if p.returncode != 0 or p.stderr:
        print('FAIL: %s: status %d %r' % (label, p.returncode, p.stderr[:200]))
        fail = 1
        continue
    out = open(os.path.join(d, 'fixed.txt'), 'rb').read()
    try:
        text = out.decode('utf-8')
    except UnicodeDecodeError as e:
        print('FAIL: %s: output is not valid UTF-8: %s' % (label, e))
        fail = 1
        continue
    rows = text.split('\n')[:-1]
    for name, row in zip(texts, rows):
        at = 0
        for w in widths:
            for right, fill in ((False, '_'), (True, '.')):
                want = expect(name, w, right, fill, bool(opts))
                size = len(want) if opts else len(want.encode())
                got = row[at:at + len(want)]
                if got != want or (opts and len(got) != w):
                    print('FAIL: %s: %r LENGTH=%d%s gives %r, not %r' %
                          (label, name, w, ' JUSTIFY=R' if right else '', got, want))
                    fail = 1
                at += len(want)
        if at != len(row):
            print('FAIL: %s: %r: the row has %d characters more' % (label, name, len(row) - at))
            fail = 1
    if len(rows) != len(texts):
        print('FAIL: %s: %d rows for %d names' % (label, len(rows), len(texts)))
        fail = 1
if not fail:
    print('ok: fixed fields of 1 to 12 over 2-, 3- and 4-byte characters, with and without --utf8')
sys.exit(fail)
PY
