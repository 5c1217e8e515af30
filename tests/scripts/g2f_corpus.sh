#!/usr/bin/env bash
# ged2flat over the real GEDCOM files of ../shared/corpus with the persons
# example definition.
#
# First pass, with --max-record large enough for every record: each file
# converts with exit status 0 and one output line per INDI record, except
# the two torture-test files, whose 16-character cross-reference
# @ADOPTIVE_PARENTS@ is over the reader's limit: they end with the 202
# message, a line naming that file, the line and the identifier, and exit
# status 255.  Spot checks compare converted persons with
# their lines in the files.
#
# Second pass, with the default 5000-byte record buffer: exactly the files
# whose largest record is longer than that as stored end with the 304
# message and exit status 255, and a line naming the first record that
# does not fit and a --max-record=N that makes it fit: run with that N, the
# conversion gets past that record.  The others convert as in the first
# pass.
#
# Usage: g2f_corpus.sh BUILD_DIR SOURCE_DIR (exit 77: no corpus here).
set -u
build=$1
src=$2
corpus=$src/../shared/corpus
if [ ! -d "$corpus" ]; then
  echo "skipped: no GEDCOM corpus at $corpus"
  exit 77
fi
corpus=$(cd "$corpus" && pwd)
bin=$(cd "$build" && pwd)/ged2flat/ged2flat
def=$(cd "$src" && pwd)/examples/g2f-persons/persons.def
big=65536 # covers the corpus: its largest record holds 35,727 bytes stored
limit=5000

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
report() { echo "FAIL: $*"; fail=1; }

msg202='GEDCOM ERROR:  Bad GEDCOM Error Number 202 has occurred'
msg304='GEDCOM ERROR:  GEDPROC Error Number 304 has  occurred'

# Counts of a file, whatever its line ends (LF, CR LF or CR alone): its INDI
# records, and its largest record as the reader stores it (a line keeps its
# level digits, text and one line-end byte, and loses the delimiter after
# the level: as many bytes as the line without its line end has).
shape() {
  awk 'BEGIN { RS = "\r\n|\r|\n" }
       NR == 1 { sub(/^\357\273\277/, "") }
       /^0 / { if (size > max) max = size; size = 0
               if ($2 == "INDI" || $3 == "INDI") indi++ }
       { size += length($0) }
       END { if (size > max) max = size; print indi + 0, max + 0 }' "$1"
}

# run NAME OPTION...: converts one corpus file in its own folder; sets
# status, records (output lines) and err (standard error).
run() {
  local name=$1; shift
  local dir=$work/$name$#
  mkdir -p "$dir"
  (cd "$dir" && "$bin" "$@" "$corpus/$name" "$def" > stdout 2> stderr)
  status=$?
  records=0
  [ -f "$dir/persons.txt" ] && records=$(tr -cd '\n' < "$dir/persons.txt" | wc -c)
  err=$(cat "$dir/stderr")
  out=$dir/persons.txt
}

# spot NAME LINE: the converted file holds this person's line exactly.
spot() {
  grep -qxF -- "$2" "$work/${1}1/persons.txt" ||
    report "$1: no output line '$2' (got: $(grep -a "^${2%%|*}|" "$work/${1}1/persons.txt" 2>&1))"
}

printf '%-26s %6s %8s | %s %8s | %s %8s\n' file INDI largest "with --max-record=$big" records "without" records
n=0
for path in "$corpus"/*.ged; do
  name=$(basename "$path")
  n=$((n + 1))
  read -r indi largest < <(shape "$path")
  [ "$largest" -lt "$big" ] || report "$name: largest record $largest does not fit $big"

  run "$name" "--max-record=$big"
  s1=$status r1=$records e1=$err o1=$out
  case $name in
    TGC551LF.ged|TGC55C.ged)
      [ "$s1" = 255 ] || report "$name: exit status $s1 with --max-record, expected 255"
      [ "${e1%%$'\n'*}" = "$msg202" ] || report "$name: standard error '$e1', expected the 202 message"
      [[ "${e1#*$'\n'}" =~ ^"ged2flat: $corpus/$name:"[0-9]+': the cross-reference "@ADOPTIVE_PARENTS@" has 16 characters' ]] ||
        report "$name: standard error '$e1' does not name the line and identifier" ;;
    *)
      [ "$s1" = 0 ] || report "$name: exit status $s1 with --max-record, expected 0 ($e1)"
      [ -z "$e1" ] || report "$name: standard error '$e1'"
      [ "$r1" = "$indi" ] || report "$name: $r1 output records for $indi INDI records" ;;
  esac

  run "$name"
  s2=$status r2=$records e2=$err o2=$out
  if [ "$largest" -gt "$limit" ]; then
    [ "$s2" = 255 ] || report "$name: exit status $s2 without the option, expected 255"
    if [ "${e2%%$'\n'*}" != "$msg304" ]; then
      hint=
      case $e2 in *" 206 "*) hint=" (the reader took the rest of the line that did not fit in the buffer for characters between lines)" ;; esac
      report "$name: standard error '$e2' without the option, expected the 304 message$hint"
    fi
    re="^ged2flat: [^:]*:([0-9]+): the record .* takes [0-9]+ bytes as stored, over the limit of [0-9]+; use --max-record=([0-9]+)\$"
    if [[ "${e2#*$'\n'}" == "ged2flat: $corpus/$name:"* && "${e2#*$'\n'}" =~ $re ]]; then
      at=${BASH_REMATCH[1]}
      # The blank form, which also keeps the first pass's folder.
      run "$name" --max-record "${BASH_REMATCH[2]}"
      local_err=${err#*$'\n'}
      if [[ "$status" != 0 && ! ( "$local_err" =~ $re && ${BASH_REMATCH[1]} -gt $at ) && "${err%%$'\n'*}" != "$msg202" ]]; then
        report "$name: with the --max-record its 304 line gives, still stuck at line $at: '$err'"
      fi
    else
      report "$name: standard error '$e2' does not name the record and a --max-record"
    fi
  else
    [ "$s2" = "$s1" ] || report "$name: exit status $s2 without the option, $s1 with it"
    [ "$e2" = "$e1" ] || report "$name: standard error '$e2' without the option"
    cmp -s "$o1" "$o2" || report "$name: output without the option differs from the output with it"
  fi
  printf '%-26s %6s %8s | status %3s %8s | status %3s %8s\n' "$name" "$indi" "$largest" "$s1" "$r1" "$s2" "$r2"
done
[ "$n" -gt 0 ] || { echo "skipped: no .ged files in $corpus"; exit 77; }

# Spot checks, against these lines of the files:
# royal92.ged  @I1@: NAME Victoria  /Hanover/, SEX F, BIRT DATE 24 MAY 1819,
#   BIRT PLAC Kensington,Palace,London,England, FAMC @F42@.
# royal92.ged  @I3@: NAME Victoria Adelaide Mary//, SEX F, BIRT DATE 21 NOV
#   1840, BIRT PLAC Buckingham,Palace,London,England (a CHR PLAC follows
#   and is not taken), FAMC @F1@.
# pres2020.ged @I1@: NAME William Jefferson /Clinton/, SEX M, BIRT DATE 19
#   AUG 1946, BIRT PLAC Hope, Hempstead, Arkansas, USA, FAMC @F2@.
# pres2020.ged @I1450@ (its largest record, 12,684 bytes stored): NAME
#   Andrew /Johnson/ (with 17 SOUR lines under it), SEX M, BIRT DATE 29 DEC
#   1808, BIRT PLAC Raleigh, Wake, North Carolina, USA, FAMC @F748@.
spot royal92.ged 'I1|Victoria  /Hanover/|F|24 MAY 1819|Kensington,Palace,London,England|F42|'
spot royal92.ged 'I3|Victoria Adelaide Mary//|F|21 NOV 1840|Buckingham,Palace,London,England|F1|'
spot pres2020.ged 'I1|William Jefferson /Clinton/|M|19 AUG 1946|Hope, Hempstead, Arkansas, USA|F2|'
spot pres2020.ged 'I1450|Andrew /Johnson/|M|29 DEC 1808|Raleigh, Wake, North Carolina, USA|F748|'

exit $fail
