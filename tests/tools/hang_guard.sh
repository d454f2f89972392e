# shellcheck shell=bash
# Sourced by the tool tests whose time grows with their work, which for that reason have no time
# limit of their own: from here on, a zelt-invoke that the test started and that still runs after
# $hang_limit seconds, far above what a run of a few commands takes on any machine however busy,
# is killed. A hang then ends as that run's failure (an end by a signal, no answer) instead of
# holding the suite; a slow machine only makes the test longer.
hang_limit=${hang_limit:-300}
(
  script=$$
  while kill -0 "$script" 2> /dev/null; do
    ps -e -o pid=,ppid=,etimes=,comm= | awk -v root="$script" -v limit="$hang_limit" '
      { parent[$1] = $2; age[$1] = $3; name[$1] = $4 }
      END {
        for (p in name) {
          if (name[p] != "zelt-invoke" || age[p] < limit) continue
          for (q = parent[p]; q in parent; q = parent[q])
            if (q == root) { print p; break }
        }
      }' | while read -r pid; do
      echo "zelt-invoke $pid still ran after $hang_limit s: killed" >&2
      kill -KILL "$pid" 2> /dev/null || true
    done
    sleep 2
  done
) &
