#!/usr/bin/env bash
# Prints why each test of the last ctest run in BUILD_DIR skipped, after
# ctest's own summary, which names skipped tests but never shows their
# output.  Reads BUILD_DIR/Testing/Temporary/LastTest.log, where ctest
# keeps every test's output.  A skipping test says why in its output:
#   - a unit test with GTEST_SKIP() << reason (GoogleTest prints the line
#     "FILE:LINE: Skipped" and the reason below it);
#   - a script test with a line "skipped: reason" before it exits 77.
# Prints nothing when no test skipped.
#
# Usage: skip_reasons.sh BUILD_DIR
set -u
log=${1:-.}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  function flush() {
    if (name != "" && skipped) {
      if (!shown) { print ""; print "Skipped tests and why:"; shown = 1 }
      print "  " name ": " (reason != "" ? reason : "(no reason given)")
    }
    name = ""; skipped = 0; reason = ""; inOut = 0; inGtest = 0
  }
  function add(text) { reason = reason == "" ? text : reason "; " text }
  /^[0-9]+\/[0-9]+ Test: / { flush(); name = $3; next }
  name == "" { next }
  /^Output:$/ { inOut = 1; getline; next }   # the dashes under it
  /^<end of output>$/ { inOut = 0; inGtest = 0; next }
  !inOut { next }
  /^\[  SKIPPED \] / { skipped = 1; inGtest = 0; next }
  inGtest { if ($0 != "") add($0); next }
  /: Skipped$/ { inGtest = 1; next }
  /^skipped: / { skipped = 1; add(substr($0, 10)); next }
  END { flush() }
' "$log"
