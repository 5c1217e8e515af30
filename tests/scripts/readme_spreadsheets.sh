#!/usr/bin/env bash
# The README's "Spreadsheets" section works as written: in each of its
# subsections the command blocks (those whose paragraph names no file) run
# in order in one shell, from the top of a copy of the source tree whose
# build/ holds the built programs, with /tmp/ standing for a scratch
# folder; then every other block that follows a paragraph naming a file
# (`persons.csv`, `people.def`, ...) must equal
# that file of the folder the commands ended in (a byte-order mark left
# out and CR LF read as LF, as the text says where a file has them).
# The subsections share the scratch folder, as one user's /tmp.
# Usage: readme_spreadsheets.sh BUILD_DIR SOURCE_DIR (exit 77: no python3)
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
command -v python3 >/dev/null 2>&1 || { echo "skipped: python3 is not installed"; exit 77; }
for b in "$build/ged2flat/ged2flat" "$build/flat2ged/flat2ged"; do
  [ -x "$b" ] || { echo "FAIL: program $b is missing"; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A source tree whose build/ is this build, and whose `make demo` (which
# would build again) does nothing.
mkdir -p "$scratch/tree/build" "$scratch/tmp"
cp -R "$src/examples" "$scratch/tree/"
for prog in ged2flat flat2ged; do
  mkdir -p "$scratch/tree/build/$prog"
  ln -s "$build/$prog/$prog" "$scratch/tree/build/$prog/$prog"
done

python3 - "$src/README.md" "$scratch" <<'PY'
import os, re, subprocess, sys
readme, scratch = sys.argv[1:]
text = open(readme, encoding='utf-8').read()
section = re.search(r'^## Spreadsheets\n(.*?)(?=^## )', text, re.S | re.M)
if not section:
    print('FAIL: the README has no "Spreadsheets" section'); sys.exit(1)
fail = 0
subsections = re.split(r'^### ', section[1], flags=re.M)[1:]
for sub in subsections:
    title = sub.split('\n', 1)[0]
    # Fenced blocks, each with the paragraph in front of it.
    parts = re.split(r'^```\n(.*?)^```\n', sub, flags=re.S | re.M)
    blocks = [(parts[i - 1].strip().split('\n\n')[-1], parts[i])
              for i in range(1, len(parts), 2)]
    names = [re.findall(r'`([^`\s]+\.(?:csv|ged|def))`', para) for para, _ in blocks]
    commands = [b for (_, b), n in zip(blocks, names) if not n]
    script = '\n'.join(['set -e', 'make() { :; }', 'cd "$TREE"'] + commands +
                       ['pwd > "$SCRATCH/.cwd"'])
    script = script.replace('/tmp/', scratch + '/tmp/')
    run = subprocess.run(['bash', '-c', script], capture_output=True, text=True,
                         env=dict(os.environ, TREE=scratch + '/tree', SCRATCH=scratch))
    if run.returncode != 0:
        print(f'FAIL: {title}: the commands end with status {run.returncode}: {run.stderr.strip()}')
        fail = 1
        continue
    cwd = open(scratch + '/.cwd').read().strip()
    checked = 0
    for (_, block), named in zip(blocks, names):
        if not named:
            continue
        path = os.path.join(cwd, os.path.basename(named[-1]))
        if not os.path.exists(path):
            print(f'FAIL: {title}: {named[-1]} is not there after the commands'); fail = 1
            continue
        got = open(path, 'rb').read().decode('utf-8-sig').replace('\r\n', '\n')
        if got != block:
            print(f'FAIL: {title}: {named[-1]} is not as the README shows it')
            fail = 1
        checked += 1
    if checked == 0:
        print(f'FAIL: {title}: no file shown to compare'); fail = 1
    elif not fail:
        print(f'ok: {title}: {len(commands)} command blocks ran, {checked} files as shown')
sys.exit(fail)
PY
