#!/usr/bin/env bash
# Every end-to-end case of ged2flat once more with its GEDCOM input
# through a pipe: the program is given "-" in place of the input file and
# reads the same bytes from standard input, and every result (standard
# output and error, exit status, output files) must be the case's
# expected one, byte for byte.  A case whose input is not a regular file
# once its setup has run (a missing or unreadable file, a directory, a
# FIFO) runs as it stands, since there are no bytes to pipe or the case
# is about that input itself.
#
# The one difference allowed is the line after a fatal message that says
# where it happened: it reads the file again to find the line, which a
# pipe cannot give, so through a pipe it names the input "-" without a
# line.  That line is left out on both sides.
#
# Usage: g2f_pipe.sh BUILD_DIR SOURCE_DIR
set -u
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
g2f=$build/ged2flat/ged2flat
[ -x "$g2f" ] || { echo "FAIL: program $g2f is missing"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Stands in for the program in run_case.sh: finds the GEDCOM file among
# the arguments as the program does (the first one after the options,
# which begin with "--", up to a lone "--") and pipes it in as "-".
wrapper=$scratch/ged2flat-piped
# Drops each "ged2flat: " line that follows a fatal message.
cat > "$scratch/no-where.awk" <<'AWK'
/^ged2flat: / && (prev ~ /^GEDCOM ERROR/ || prev ~ /^Was not able/ || prev ~ /^LINE:/) { prev = $0; next }
{ print; prev = $0 }
AWK
cat > "$wrapper" <<EOF
#!/usr/bin/env bash
args=("\$@")
i=0
while [ \$i -lt \${#args[@]} ] && [ "\${args[\$i]#--}" != "\${args[\$i]}" ]; do
  [ "\${args[\$i]}" = "--" ] && { i=\$((i + 1)); break; }
  i=\$((i + 1))
done
if [ \$i -lt \${#args[@]} ] && [ -f "\${args[\$i]}" ] && [ -r "\${args[\$i]}" ]; then
  input=\${args[\$i]}
  args[\$i]=-
  # cat's own complaint, should the program stop reading early, is not
  # the program's output.
  exec 3>&1
  { cat -- "\$input" 2>/dev/null | "$g2f" "\${args[@]}"; echo \${PIPESTATUS[1]} > "$scratch/status"; } 2>&1 1>&3 3>&- |
    awk -f "$scratch/no-where.awk" >&2
  exit \$(cat "$scratch/status")
fi
exec 3>&1
{ "$g2f" "\$@"; echo \$? > "$scratch/status"; } 2>&1 1>&3 3>&- | awk -f "$scratch/no-where.awk" >&2
exit \$(cat "$scratch/status")
EOF
chmod +x "$wrapper"

# Cases about the input being that very file, which a pipe is not: an
# output FILE that names the input (through a pipe the file is another
# one, so the run goes on), and UTF-16 input, which is converted by a
# stream that reads the file again from its start (through a pipe it is
# refused with a message saying so).
as_they_stand=" output-file-is-the-gedcom-input utf8-utf16be-as-its-utf8 utf8-utf16le-as-its-utf8 "

fail=0
count=0
for case_dir in "$src"/tests/e2e/ged2flat/*/; do
  case_dir=${case_dir%/}
  case $as_they_stand in *" $(basename "$case_dir") "*) continue ;; esac
  count=$((count + 1))
  # The case as it stands, but for the where-lines of its expected errors.
  copy=$scratch/case/$(basename "$case_dir")
  rm -rf "$copy"; mkdir -p "$scratch/case"; cp -R "$case_dir" "$copy"
  if [ -f "$copy/expected/stderr" ]; then
    awk -f "$scratch/no-where.awk" "$case_dir/expected/stderr" > "$copy/expected/stderr"
  fi
  if ! out=$(bash "$src/tests/e2e/run_case.sh" "$wrapper" "$copy" 2>&1); then
    echo "FAIL: $(basename "$case_dir") through a pipe"
    printf '%s\n' "$out" | head -20
    fail=1
  fi
done
[ "$fail" = 0 ] && echo "ok: $count cases through a pipe"
exit $fail
