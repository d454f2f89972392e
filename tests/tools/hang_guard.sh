# shellcheck shell=bash
# Sourced by the tool tests whose time grows with their work, which for that reason have no time
# limit of their own: from here on, a zelt-invoke that the test started and that still runs after
# the hang limit, far above what a run of a few commands takes on any machine however busy, is
# killed, and the test ends as failed at once. A run ended that way must never pass for one of
# the kills the sweeps place themselves; a slow machine only makes the test longer.
# A process's age is counted from when the guard first saw it (a process is its pid and its
# start time), never taken from `ps -o etimes`: ps gives a process started while it scans an
# age of about 2^32 seconds, and a run just begun was killed as hung.
source "$(dirname "${BASH_SOURCE[0]}")/../support/hang_limit.sh"
# The test stops as soon as the command it waits on has ended, through its own EXIT trap.
trap 'exit 1' TERM
(
  script=$$
  declare -A seen_at
  while kill -0 "$script" 2> /dev/null; do
    declare -A alive=()
    while read -r pid; do
      read -r -a stat 2> /dev/null < "/proc/$pid/stat" || continue
      key=$pid:${stat[21]}
      alive[$key]=1
      seen_at[$key]=${seen_at[$key]:-$SECONDS}
      ((SECONDS - seen_at[$key] >= hang_limit_s)) || continue
      echo "zelt-invoke $pid still ran after $hang_limit_s s: killed, and the test fails" >&2
      # The test's stop first: whatever it does with the killed run's end is not counted.
      kill -TERM "$script" 2> /dev/null || true
      kill -KILL "$pid" 2> /dev/null || true
    done < <(ps -e -o pid=,ppid=,comm= | awk -v root="$script" '
      { parent[$1] = $2; name[$1] = $3 }
      END {
        for (p in name) {
          if (name[p] != "zelt-invoke") continue
          for (q = parent[p]; q in parent; q = parent[q])
            if (q == root) { print p; break }
        }
      }')
    for key in "${!seen_at[@]}"; do
      [ -n "${alive[$key]:-}" ] || unset "seen_at[$key]"
    done
    unset alive
    sleep 2
  done
) &
