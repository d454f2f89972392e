#!/usr/bin/env bash
# Runs the front end's tests of the real program under a private session bus and X server:
#   run_program_tests.sh PROGRAM SHOTS_DIR [DEV_SERVICE]
# Without the stand-in account service the cases that need it are skipped. Exits 77 (skipped) only when a tool is missing or no X server can
# be made on this machine.
set -u
cd "$(dirname "$0")"
export ZELT_PROGRAM=$1 ZELT_UI_SHOTS=$2 ZELT_DEV_SERVICE=${3:-}
for tool in node dbus-run-session xvfb-run WebKitWebDriver; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed" >&2
    exit 77
  fi
done
if [ ! -d node_modules/selenium-webdriver ]; then
  echo "skipped: run 'npm ci --prefix tests/ui' first" >&2
  exit 77
fi
if ! xvfb-run -a -s "-screen 0 1400x900x24" true >/dev/null 2>&1; then
  echo "skipped: no X server can be started (Xvfb)" >&2
  exit 77
fi
# One file at a time: the programs share one X screen, and a synthesised drag lands on whichever
# window is on top. The run takes as long as its cases on the machine it runs on; a case that
# hangs fails at ten minutes, far above what any takes (each of its waits ends at two).
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" \
  node --test --test-concurrency=1 --test-timeout=600000 e2e/
