#!/usr/bin/env bash
# Every example under examples/ writes exactly its expected/ files.
set -u
build=$1
src=$2
fail=0; n=0
for ex in "$src"/examples/*/; do
  ex=${ex%/}
  [ -f "$ex/cmd" ] || continue
  n=$((n + 1))
  out=$(mktemp -d)
  if ! bash "$src/examples/run_example.sh" "$build" "$ex" "$out"; then
    echo "FAIL: example $(basename "$ex") did not run"; fail=1
  fi
  for f in "$ex"/expected/*; do
    [ -f "$f" ] || continue
    b=$(basename "$f"); [ "$b" = stdout ] && b=.stdout
    if ! cmp -s "$f" "$out/$b"; then
      echo "FAIL: example $(basename "$ex"): $(basename "$f") differs"
      diff "$f" "$out/$b" | head -20
      fail=1
    fi
  done
  rm -rf "$out"
done
[ $n -eq 0 ] && { echo "skipped: no examples yet"; exit 77; }
exit $fail
