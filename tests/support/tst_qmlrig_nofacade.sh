#!/bin/sh
# Every component of the library loads without the facade, and the run says
# so in one line, not one per component. Usage:
# tst_qmlrig_nofacade.sh <rig test program> <qml dir>
output="$("$1" -input "$2" 2>&1)"
status=$?
echo "$output"
if [ $status -ne 0 ]; then
  echo "FAIL: the run failed" >&2
  exit 1
fi
if ! printf '%s\n' "$output" | grep -q "Totals: 3 passed, 0 failed"; then
  echo "FAIL: not every test function ran and passed" >&2
  exit 1
fi
said=$(printf '%s\n' "$output" | grep -c "ZKUnit: no facade")
if [ "$said" -ne 1 ]; then
  echo "FAIL: the missing facade was reported $said times, not once" >&2
  exit 1
fi
others=$(printf '%s\n' "$output" | grep "QWARN" | grep -v "ZKUnit: no facade")
if [ -n "$others" ]; then
  echo "FAIL: warnings beside the one about the facade:" >&2
  printf '%s\n' "$others" >&2
  exit 1
fi
echo "PASS: every component loaded; one line about the missing facade"
