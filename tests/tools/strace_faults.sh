# shellcheck shell=bash
# Sourced by the tool tests that place a kill or an error on one system call with strace, never
# by time. The kills: the caller sets invoke (zelt-invoke), work (a scratch folder) and calls
# (the system calls to kill at, comma-separated).

# Ends the test as skipped (77) where strace is missing or cannot trace; `name` (or the caller's
# $name) starts the line.
need_strace() {
  local name=${1:-$name}
  command -v strace > /dev/null || {
    echo "$name: skipped, strace is not installed"
    exit 77
  }
  strace -f -qq -o /dev/null true 2> /dev/null || {
    echo "$name: skipped, strace cannot trace here"
    exit 77
  }
}

# "<call> <count>" for each of `calls` that `command...` makes on a copy of `dir`.
calls_made() {
  local dir=$1
  shift
  rm -rf "$work/traced"
  cp -a "$dir" "$work/traced"
  strace -f -qq -o "$work/trace" -e trace="$calls" "$invoke" --data-dir "$work/traced" "$@" \
    > /dev/null 2>&1 || true
  sed -n 's/^[0-9]* *\([a-z0-9]*\)(.*/\1/p' "$work/trace" | sort | uniq -c |
    while read -r count call; do echo "$call $count"; done
}

# Runs `command...` on `dir`, killed at its n-th `call`. Answers whether the kill came.
killed_at() {
  local dir=$1 call=$2 n=$3
  shift 3
  # In a shell of its own, which reports the kill to /dev/null.
  (strace -f -qq -o "$work/trace" -e trace="$call" -e inject="$call":signal=KILL:when="$n" \
    "$invoke" --data-dir "$dir" "$@" || true) > /dev/null 2>&1
  grep -q 'killed by SIGKILL' "$work/trace"
}
