#!/usr/bin/env bash
# Runs the front end's jsdom tests with node's test runner. Exits 77 (skipped) when node or the
# pinned packages are missing (scripts/test installs both: npm ci --prefix tests/ui).
set -u
cd "$(dirname "$0")"
if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed" >&2
  exit 77
fi
if [ ! -d node_modules/jsdom ]; then
  echo "skipped: run 'npm ci --prefix tests/ui' first" >&2
  exit 77
fi
# The suite takes as long as its tests on the machine it runs on; one test that hangs fails at two
# minutes, far above what any of them takes.
exec node --import ./support/register_hooks.mjs --test --test-timeout=120000 unit/
