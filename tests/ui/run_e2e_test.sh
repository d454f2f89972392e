#!/usr/bin/env bash
# Runs the end-to-end test of the whole program under a private session bus and X server:
#   run_e2e_test.sh PROGRAM DEV_SERVICE SHOTS_DIR [DRAG_SOURCE]
# Exits 77 (skipped) only when no X server can be made on this machine, and never when CI is set:
# anything else missing is a failure.
set -u
cd "$(dirname "$0")"
export ZELT_PROGRAM=$1 ZELT_DEV_SERVICE=$2 ZELT_E2E_SHOTS=$3 ZELT_DRAG_SOURCE=${4:-}
no_x_server() {
  echo "no X server can be made here: $1" >&2
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
}
for tool in node dbus-run-session WebKitWebDriver groff; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/test installs it)" >&2
    exit 1
  fi
done
if [ ! -d node_modules/selenium-webdriver ]; then
  echo "run 'npm ci --prefix tests/ui' first (scripts/test does)" >&2
  exit 1
fi
command -v xvfb-run >/dev/null 2>&1 || no_x_server "xvfb-run is not installed"
xvfb-run -a -s "-screen 0 1400x900x24" true >/dev/null 2>&1 || no_x_server "Xvfb does not start"
rm -f "$ZELT_E2E_SHOTS"/*.png
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1400x900x24" \
  node --test --test-reporter=spec e2e/whole_program.js
