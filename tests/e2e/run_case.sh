#!/usr/bin/env bash
# Runs one end-to-end case of a program and compares every result byte for
# byte.
#
# Usage: run_case.sh BINARY CASEDIR
#
# A case folder holds:
#   args             the command-line arguments, one per line (may be absent:
#                    no arguments); paths are relative to the scratch folder
#   stdin            optional: fed to standard input (else /dev/null)
#   setup.sh         optional: run with bash in the scratch folder first
#                    (to make large or odd inputs that are not kept as files)
#   expected/stdout  expected standard output (absent: must be empty)
#   expected/stderr  expected standard error (absent: must be empty)
#   expected/status  expected exit status (absent: 0)
#   expected/files/  every file here must exist in the scratch folder after
#                    the run with exactly these bytes
#   expected/absent  optional: names of files that must not exist afterwards
# Every other file of the case is copied into a new scratch folder, where
# the program runs.
set -u
bin=$1
case_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for f in "$case_dir"/* "$case_dir"/.[!.]*; do
  [ -e "$f" ] || continue
  case $(basename "$f") in
    args|stdin|setup.sh|expected) ;;
    *) cp -R "$f" "$scratch"/ ;;
  esac
done

cd "$scratch" || exit 1
if [ -f "$case_dir/setup.sh" ]; then
  bash "$case_dir/setup.sh" || { echo "setup.sh failed"; exit 1; }
fi

args=()
if [ -f "$case_dir/args" ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/args"
fi
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"

timeout 60 "$bin" "${args[@]}" < "$input" > "$scratch/.stdout" 2> "$scratch/.stderr"
status=$?

fail=0
report() { echo "FAIL: $*"; fail=1; }

want_status=0
[ -f "$case_dir/expected/status" ] && want_status=$(tr -d ' \n\r' < "$case_dir/expected/status")
[ "$status" = "$want_status" ] || report "exit status $status, expected $want_status"

for stream in stdout stderr; do
  want="$case_dir/expected/$stream"
  if [ -f "$want" ]; then
    cmp -s "$want" "$scratch/.$stream" || { report "$stream differs"; diff <(od -c "$want") <(od -c "$scratch/.$stream") | head -40; }
  elif [ -s "$scratch/.$stream" ]; then
    report "$stream should be empty"; head -c 2000 "$scratch/.$stream"
  fi
done

if [ -d "$case_dir/expected/files" ]; then
  while IFS= read -r -d '' want; do
    rel=${want#"$case_dir/expected/files/"}
    if [ ! -f "$scratch/$rel" ]; then
      report "output file $rel missing"
    elif ! cmp -s "$want" "$scratch/$rel"; then
      report "output file $rel differs"
      diff <(od -c "$want") <(od -c "$scratch/$rel") | head -40
    fi
  done < <(find "$case_dir/expected/files" -type f -print0)
fi

if [ -f "$case_dir/expected/absent" ]; then
  while IFS= read -r name; do
    [ -n "$name" ] && [ -e "$scratch/$name" ] && report "file $name should not exist"
  done < "$case_dir/expected/absent"
fi

exit $fail
