# shellcheck shell=bash
# Sourced by the tool tests that kill work at random moments inside it. One zelt-invoke process
# reads `opening` (a line whose answer says the process is ready: a sign-in, a read of the
# settings), then the work's lines; the kill comes after the opening's answer, within the time the
# work took once unbroken, so it lands inside the work however fast or busy the machine is.
# The caller sets invoke, lib (the data directory), work (a scratch folder) and opening.
# The hang guard bounds every wait on a run here: a run that hangs is killed at the hang limit
# and the test ends as failed, so no hang passes for a kill that landed inside the work.
source "$(dirname "${BASH_SOURCE[0]}")/hang_guard.sh"

# A script ended by `set -e` says where, as every other failure says why.
set -E
trap 'status=$?; ((BASHPID != $$)) || echo "${BASH_SOURCE[0]##*/} line $LINENO: $BASH_COMMAND (exit $status)"' ERR

# A pause of some milliseconds without a process of its own: a read that nothing answers.
mkfifo "$work/never"
exec {never}<> "$work/never"
pause_ms() { read -r -t "$(($1 / 1000)).$(printf '%03d' $(($1 % 1000)))" -u "$never" _ || true; }

run_whole() { { echo "$opening"; printf '%s\n' "$@"; } | "$invoke" --data-dir "$lib" - > /dev/null 2>&1; }

# The lines' work timed once whole, from the opening's answer to the last answer, in ms.
time_ms() {
  local first="" last="" line
  while IFS= read -r line; do
    [[ $line != error:* ]] || { echo "the unbroken run failed: $* ($line)" >&2 && return 1; }
    last=${EPOCHREALTIME/./}
    [ -n "$first" ] || first=$last
  done < <({ echo "$opening"; printf '%s\n' "$@"; } | "$invoke" --data-dir "$lib" - 2> /dev/null)
  [ -n "$first" ] || { echo "the unbroken run failed: $*" >&2 && return 1; }
  local ms=$(((last - first) / 1000))
  echo $((ms > 5 ? ms : 5))
}

# The lines run by one process, killed while it still runs: up to `when` milliseconds (the work's
# unbroken time) after the opening answered, or with a glob in place of the time as soon as a
# path matches it (or the process has ended, however long a busy machine takes). A kill lands
# inside the work when the opening had answered and the work had not: each answer is one line.
# `kind` names the work for the figures.
# The longest pause of a kind starts at the whole unbroken time, so that kills reach the work's
# last writes, and is halved after each round whose work was over before the kill came: a time
# taken while the machine was busier still lets later kills land inside the work.
declare -A rounds_of=() kills_of=() pause_of=()
run_killed() {
  local kind=$1 when=$2
  shift 2
  { echo "$opening"; printf '%s\n' "$@"; } > "$work/lines"
  coproc WORK { exec "$invoke" --data-dir "$lib" - < "$work/lines" 2> /dev/null; }
  local pid=$WORK_PID answers=0 fd
  exec {fd}<&"${WORK[0]}" # kept open past the end of the process
  if [[ $when == *'*'* ]]; then
    while ! compgen -G "$when" > /dev/null && kill -0 "$pid" 2> /dev/null; do sleep 0.01; done
  else
    # Waits on the answer itself, not a poll, and pauses without starting a process: an import
    # takes a few tens of milliseconds. Without an answer the run has ended.
    read -r -u "$fd" _ && answers=1
    [ -n "${pause_of[$kind]:-}" ] || pause_of[$kind]=$((when + 1))
    pause_ms $((RANDOM % ${pause_of[$kind]}))
  fi
  rounds_of[$kind]=$((${rounds_of[$kind]:-0} + 1))
  kill -9 "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  answers=$((answers + $(wc -l <&"$fd")))
  exec {fd}<&-
  if ((answers >= 1 && answers < $# + 1)); then
    kills_of[$kind]=$((${kills_of[$kind]:-0} + 1))
  elif ((answers == $# + 1)) && [[ $when != *'*'* ]]; then
    pause_of[$kind]=$((${pause_of[$kind]} > 1 ? ${pause_of[$kind]} / 2 : 1))
  fi
}

# The kills inside each kind's work against its rounds, for the figures; a kind of work that no
# kill landed inside is a problem: it would prove nothing.
kill_figures() {
  local kind
  figures=""
  for kind in "${!rounds_of[@]}"; do
    figures+=" $kind ${kills_of[$kind]:-0}/${rounds_of[$kind]}"
    ((${kills_of[$kind]:-0} > 0)) || problems+=("no kill landed inside $kind")
  done
}
