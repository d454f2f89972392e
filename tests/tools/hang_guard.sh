# shellcheck shell=bash
# Sourced by the tool tests whose time grows with their work, which for that reason have no time
# limit of their own: from here on, a zelt-invoke that the test started and that still runs after
# $hang_limit seconds, far above what a run of a few commands takes on any machine however busy,
# is killed. A hang then ends as that run's failure (an end by a signal, no answer) instead of
# holding the suite; a slow machine only makes the test longer.
# A process's age is counted from when the guard first saw it (a process is its pid and its
# start time), never taken from `ps -o etimes`: ps gives a process started while it scans an
# age of about 2^32 seconds, and a run just begun was killed as hung.
hang_limit=${hang_limit:-300}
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
      ((SECONDS - seen_at[$key] >= hang_limit)) || continue
      echo "zelt-invoke $pid still ran after $hang_limit s: killed" >&2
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
