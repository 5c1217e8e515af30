#!/usr/bin/env bash
# Runs every bundled example with the programs of the given build folder
# and shows what each one wrote.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
for ex in "$here"/*/; do
  ex=${ex%/}
  [ -f "$ex/cmd" ] || continue
  name=$(basename "$ex")
  out=$(mktemp -d)
  echo "=== example $name: $(tr '\n' ';' < "$ex/cmd")"
  bash "$here/run_example.sh" "$build" "$ex" "$out"
  for f in "$ex"/expected/*; do
    [ -f "$f" ] || continue
    b=$(basename "$f")
    [ "$b" = stdout ] && b=.stdout
    echo "--- $(basename "$f")"
    cat "$out/$b"
  done
  rm -rf "$out"
done
