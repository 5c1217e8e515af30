#!/usr/bin/env bash
# The disk-change prompt of flat2ged, with standard input a terminal (a
# pseudo-terminal made by Python's pty module): a FILE on drive B: asks
# for the disk and waits for a key, then converts; a FILE whose name only
# holds a colon (export_10:30.tsv) is opened at once, without a prompt.
# Without a terminal neither prompts (the e2e case
# drive-paths-without-a-terminal).
# Usage: f2g_drive_prompt.sh BUILD_DIR SOURCE_DIR (exit 77: no python3)
set -u
build=$(cd "$1" && pwd)
f2g=$build/flat2ged/flat2ged
[ -x "$f2g" ] || { echo "FAIL: program $f2g is missing"; exit 1; }
command -v python3 > /dev/null || { echo "skipped: python3 is needed for a pseudo-terminal"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0

# on_terminal DIR: runs flat2ged out.ged def.ged in DIR on a terminal; a key
# is typed once the prompt has shown (or after a pause without one).  The
# terminal's text goes to DIR/terminal.txt, the status to DIR/status.
on_terminal() {
  (cd "$1" && python3 - "$f2g" <<'PY'
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], "out.ged", "def.ged"])
seen, typed, start = b"", False, time.time()
while True:
    r, _, _ = select.select([fd], [], [], 0.2)
    if r:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    if not typed and (b"hit any key" in seen or time.time() - start > 2):
        os.write(fd, b"x\n")
        typed = True
    if time.time() - start > 20:
        break
_, status = os.waitpid(pid, 0)
open("terminal.txt", "wb").write(seen)
open("status", "w").write(str(os.waitstatus_to_exitcode(status)))
PY
  )
}

# case NAME FILE: a definition whose one type reads FILE, holding "I1 Ann".
case_dir() {
  local d=$scratch/$1
  mkdir -p "$d"
  printf 'I1 Ann\n' > "$d/$2"
  printf '0 DEFINITION\n1 define_record TYPE=A;FILE=%s;FDLIM=" "\n1 define_field FIELD=1\n1 define_field FIELD=2\n0 OUTPUT\n1 INDI\n2 - field_to_ged XREF=1\n2 NAME\n3 - field_to_ged FIELD=2\n' "$2" > "$d/def.ged"
  echo "$d"
}
ged=$(printf '0 @I1@ INDI\r\n1 NAME Ann\r\n0 TRLR')

d=$(case_dir drive-b 'B:x.txt')
on_terminal "$d"
grep -qF ' for file = B:x.txt   make change now then hit any key!!!' "$d/terminal.txt" ||
  { echo "FAIL: B:x.txt on a terminal: no prompt:"; cat -A "$d/terminal.txt"; fail=1; }
[ "$(cat "$d/status")" = 0 ] && [ "$(cat "$d/out.ged")" = "$ged" ] ||
  { echo "FAIL: B:x.txt on a terminal: status $(cat "$d/status")"; fail=1; }

d=$(case_dir colon-in-name 'export_10:30.tsv')
on_terminal "$d"
grep -q 'make change now' "$d/terminal.txt" &&
  { echo "FAIL: export_10:30.tsv on a terminal prompts:"; cat -A "$d/terminal.txt"; fail=1; }
[ "$(cat "$d/status")" = 0 ] && [ "$(cat "$d/out.ged")" = "$ged" ] ||
  { echo "FAIL: export_10:30.tsv on a terminal: status $(cat "$d/status")"; fail=1; }

exit $fail
