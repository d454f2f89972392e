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
exec node --import ./support/register_hooks.mjs --test unit/
