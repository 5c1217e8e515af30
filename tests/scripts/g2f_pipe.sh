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
  cat -- "\$input" 2>/dev/null | "$g2f" "\${args[@]}"
  exit \${PIPESTATUS[1]}
fi
exec "$g2f" "\$@"
EOF
chmod +x "$wrapper"

fail=0
count=0
for case_dir in "$src"/tests/e2e/ged2flat/*/; do
  case_dir=${case_dir%/}
  count=$((count + 1))
  if ! out=$(bash "$src/tests/e2e/run_case.sh" "$wrapper" "$case_dir" 2>&1); then
    echo "FAIL: $(basename "$case_dir") through a pipe"
    printf '%s\n' "$out" | head -20
    fail=1
  fi
done
[ "$fail" = 0 ] && echo "ok: $count cases through a pipe"
exit $fail
