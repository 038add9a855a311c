#!/bin/sh
# Runs a Windows unit test program under Wine, as ctest's emulator. A
# program that ran says something (Google Test always does): one that ends
# with a failure and no output at all is a start that Wine failed, and is
# run once more, written down in KAVRI_TEST_WINE_STARTS when that is set.
out=$(mktemp "${TMPDIR:-/tmp}/kavri-wine-unit-XXXXXX")
wine "$@" > "$out" 2>&1
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$out" ]; then
  if [ -n "${KAVRI_TEST_WINE_STARTS:-}" ]; then
    echo "unit test $(basename "$1") $2: start" >> "$KAVRI_TEST_WINE_STARTS"
  fi
  wine "$@" > "$out" 2>&1
  status=$?
fi
cat "$out"
rm -f "$out"
exit "$status"
