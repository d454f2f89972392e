# shellcheck shell=bash
# Sourced by the tool tests that place a kill or an error on one system call with strace, never
# by time.

# Ends the test as skipped (77) where strace is missing or cannot trace; `name` starts the line.
need_strace() {
  local name=$1
  command -v strace > /dev/null || {
    echo "$name: skipped, strace is not installed"
    exit 77
  }
  strace -f -qq -o /dev/null true 2> /dev/null || {
    echo "$name: skipped, strace cannot trace here"
    exit 77
  }
}
