#!/usr/bin/env bash
# Runs one example in a scratch copy of its folder and leaves the results
# there.  Usage: run_example.sh BUILD_DIR EXAMPLE_DIR SCRATCH_DIR
#
# An example folder holds its input files, a file `cmd` whose lines are
# the commands to run (each line: program name, then its arguments; the
# program names ged2flat and flat2ged stand for the built binaries), and
# `expected/` with every output file the example writes (and `stdout`,
# the standard output of all its commands together, when it has any).
set -eu
build=$(cd "$1" && pwd)
ex=$2
out=$3
mkdir -p "$out"
for f in "$ex"/*; do
  case $(basename "$f") in cmd|expected) ;; *) cp -R "$f" "$out"/ ;; esac
done
cd "$out"
: > .stdout
while read -r prog rest || [ -n "$prog" ]; do
  [ -z "$prog" ] && continue
  case $prog in
    ged2flat) bin=$build/ged2flat/ged2flat ;;
    flat2ged) bin=$build/flat2ged/flat2ged ;;
    \#*) continue ;;
    *) echo "unknown program $prog in $ex/cmd" >&2; exit 2 ;;
  esac
  # shellcheck disable=SC2086
  "$bin" $rest >> .stdout
done < "$ex/cmd"
