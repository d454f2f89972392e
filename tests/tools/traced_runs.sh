# shellcheck shell=bash
# Sourced by the tool tests that place faults with strace and run the stand-in service. The
# caller sets work (a scratch folder, removed at the end) and name (for the messages).

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$*"
  exit 1
}

# need_strace (exits 77 where strace is missing or cannot trace) and the kill helpers.
source "$(dirname "${BASH_SOURCE[0]}")/strace_faults.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/hang_limit.sh"

# Starts the stand-in service (its path, then its options) on a free port with its data in
# $work/service, and sets url to the base URL it prints first. Not run in a command substitution:
# the pid must reach the cleanup's list.
start_service() {
  local service=$1
  shift
  "$service" --data-dir "$work/service" --port 0 "$@" > "$work/service.out" 2> /dev/null &
  pids+=($!)
  # Until it prints, ends or hangs: a start slowed by a busy machine is no failure.
  wait_until "${pids[-1]}" test -s "$work/service.out" || fail "the service did not start: $not_why"
  url=$(head -n 1 "$work/service.out")
}
