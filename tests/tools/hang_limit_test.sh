#!/usr/bin/env bash
# A stand-in that hangs ends the tool test waiting on it as that test's own failure, with its
# message, within the hang limit: a service that starts and never prints its address, and a
# zelt-invoke that answers its first line and then nothing, which only the hang guard ends (that
# end is never counted as a kill placed inside the work). Each test runs with a hang limit of two
# seconds for its stand-in (ZELT_HANG_LIMIT_S), and is waited on for at most the real one.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/hang_limit.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A service that starts and never prints; it ends when the test ends it, or by itself.
cat > "$work/silent-service" << EOF
#!/bin/sh
exec sleep $hang_limit_s
EOF
# A zelt-invoke (the name the guard looks for) that answers its first line, then waits on a pipe
# that nothing writes to, without a process of its own that the guard would not end.
mkdir "$work/bin"
mkfifo "$work/bin/silence"
cat > "$work/bin/zelt-invoke" << 'EOF'
#!/bin/bash
read -r _
echo '{}'
read -r -t 600 _ <> "$(dirname "$0")/silence"
EOF
chmod +x "$work/silent-service" "$work/bin/zelt-invoke"
# One run of a kill sweep killed as soon as a path appears that never does.
cat > "$work/killed_run.sh" << 'EOF'
set -euo pipefail
invoke=$1 work=$2 lib=$2/lib opening=get_settings
source "$3/killed_work.sh"
run_killed hang "$work/never-made-*" "import_doc {}"
kill_figures
echo "killed inside/rounds:$figures"
EOF
mkdir "$work/sweep"

problems=()
# Runs a test with the short limit: it must fail, saying `want`, before the real limit.
check() { # name want command...
  local name=$1 want=$2 status=0
  shift 2
  timeout -k 10 "$hang_limit_s" env ZELT_HANG_LIMIT_S=2 "$@" > "$work/$name.out" 2>&1 ||
    status=$?
  ((status != 77)) || { echo "$name: skipped: $(tail -n 1 "$work/$name.out")" && return 0; }
  if ((status == 124 || status == 137)); then
    problems+=("$name: still ran after $hang_limit_s s")
  elif ((status == 0)); then
    problems+=("$name: passed: $(tail -n 1 "$work/$name.out")")
  elif ! grep -qF "$want" "$work/$name.out"; then
    problems+=("$name: no \"$want\" in: $(tail -n 3 "$work/$name.out")")
  fi
}
# The zelt-invoke given to the tests of a service's start is never reached.
check library-work "the service did not start" \
  bash "$here/interrupted_library_work_test.sh" /bin/false "$work/silent-service"
check session "the service did not start" \
  bash "$here/zelt_invoke_session_test.sh" /bin/false "$work/silent-service"
check traced-runs "the service did not start" \
  bash "$here/stored_answers_test.sh" /bin/false "$work/silent-service"
check killed-run "still ran after 2 s: killed" \
  bash "$work/killed_run.sh" "$work/bin/zelt-invoke" "$work/sweep" "$here"

if ((${#problems[@]} > 0)); then
  printf 'hang limit: %s\n' "${problems[@]}"
  exit 1
fi
echo "hang limit: passed"
