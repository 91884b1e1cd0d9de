#!/usr/bin/env bash
# Checks the isolation every test runs in. Runs inside run-isolated.
set -u
fail=0
check() { if eval "$2"; then echo "PASS: $1"; else echo "FAIL: $1"; fail=1; fi; }

check "only loopback is up" '[ -z "$(ip -o link show up | grep -v ": lo:")" ]'
check "no route leaves the machine" '[ -z "$(ip route show)" ] && [ -z "$(ip -6 route show | grep -v "^::1\|^fe80\|^local")" ]'
check "a device root of its own" '[ -d "$ORVANE_DEVICE_ROOT" ] && [ "$ORVANE_DEVICE_ROOT" != "/" ]'
check "a TMPDIR of its own" '[ -d "$TMPDIR" ] && [ "$TMPDIR" != "/tmp" ]'
check "shutdown is the recording stand-in" '[ "$(command -v shutdown)" = "$(dirname "$ORVANE_DEVICE_ROOT")/bin/shutdown" ]'
check "reboot is the recording stand-in" '[ "$(command -v reboot)" = "$(dirname "$ORVANE_DEVICE_ROOT")/bin/reboot" ]'
shutdown -h now
reboot
check "the stand-ins only record" '[ "$(cat "$ORVANE_DEVICE_ROOT/stand-in-commands.log")" = "$(printf "shutdown -h now\nreboot ")" ]'
check "lock files stay inside the test" 'touch /run/lock/orvane-probe && [ "$(stat -f -c %T /run/lock)" = tmpfs ] && [ "$(findmnt -n -o SOURCE /run/lock)" = orvane-test-lock ]'
check "no real system bus is inherited" '[[ "$DBUS_SYSTEM_BUS_ADDRESS" == *no-system-bus ]]'

exit $fail
