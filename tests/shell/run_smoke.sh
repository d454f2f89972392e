#!/usr/bin/env bash
# Runs the shell's smoke test under a private session bus and X server:
#   run_smoke.sh SMOKE_TEST_BINARY PROGRAM
# Exits 77 (skipped) only when no X server can be made on this machine.
set -u
smoke=$1
program=$2
for tool in dbus-run-session xvfb-run WebKitWebDriver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
if ! xvfb-run -a -s "-screen 0 1400x900x24" true >/dev/null 2>&1; then
  echo "skipped: no X server can be started (Xvfb)" >&2
  exit 77
fi
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" \
  "$smoke" --program="$program" --driver="$(command -v WebKitWebDriver)"
