#!/usr/bin/env bash
# A second launch in the same session hands over to the running program and ends at once; the
# first keeps running. Run under a private session bus and X server:
#   single_instance_test.sh PROGRAM
# Exits 77 (skipped) only when no X server can be made on this machine.
set -u
program=$1
if [ -z "${ZELT_INSIDE_SESSION:-}" ]; then
  for tool in dbus-run-session xvfb-run; do
    command -v "$tool" > /dev/null 2>&1 || { echo "skipped: $tool is not installed" >&2; exit 77; }
  done
  xvfb-run -a true > /dev/null 2>&1 || { echo "skipped: no X server can be started" >&2; exit 77; }
  ZELT_INSIDE_SESSION=1 exec dbus-run-session -- xvfb-run -a bash "$0" "$program"
fi

source "$(dirname "$0")/../support/hang_limit.sh"
work=$(mktemp -d)
trap 'kill "$first" 2> /dev/null; wait "$first" 2> /dev/null; rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data HOME=$work/home
mkdir -p "$HOME"
"$program" > "$work/first.log" 2>&1 &
first=$!
# The first program owns the library once its lock file is there; a start slowed by a busy
# machine is no failure.
lock=$XDG_DATA_HOME/org.zeltmarovin.ZeltMarovin/.lock
wait_until "$first" test -f "$lock" || { echo "the first program never started: $not_why"; exit 1; }

# Without the hand-over the second would wait 30 s for the library and fail: its exit tells, not
# its time. The limit only ends a hang.
timeout "$hang_limit_s" "$program" > "$work/second.log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || { echo "second launch: exit $rc"; cat "$work/second.log"; exit 1; }
kill -0 "$first" 2> /dev/null || { echo "the first program ended"; cat "$work/first.log"; exit 1; }
echo "single instance: 1 passed, 0 failed"
