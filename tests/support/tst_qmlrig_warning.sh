#!/bin/sh
# A QML warning fails a run of the rig even when every test case passes, and
# the run names it. Usage: tst_qmlrig_warning.sh <rig test program> <qml dir>
output="$("$1" -input "$2" 2>&1)"
status=$?
echo "$output"
if [ $status -eq 0 ]; then
  echo "FAIL: the run passed despite a QML warning" >&2
  exit 1
fi
for expected in "Totals: 3 passed, 0 failed" "QML warning fails this run" "Binding loop detected"; do
  if ! printf '%s\n' "$output" | grep -q "$expected"; then
    echo "FAIL: no \"$expected\" in the output" >&2
    exit 1
  fi
done
echo "PASS: the warning failed the run"
