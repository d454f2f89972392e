# shellcheck shell=bash
# How long a shell test waits for something that must happen (a child printing its address, a
# file appearing, a process ending) and lets a zelt-invoke of a sweep run: far above what it takes
# on any machine, however slow or busy, so that only a hang meets it. The same two minutes as
# kHangLimit (hang_limit.hpp) and the front end's HANG_LIMIT_MS. A wait ends as soon as the thing
# happens; the limit only turns a hang into the test's failure. ZELT_HANG_LIMIT_S sets it for a
# test whose stand-in is made to hang: its end as a failure shows without two minutes' wait.
hang_limit_s=${ZELT_HANG_LIMIT_S:-120}
not_why=""

# Runs `check...` until it holds, for as long as the process `pid` lives ("" for none) and at
# most the hang limit. Answers whether it held; where it did not, `not_why` says why.
wait_until() {
  local pid=$1 end=$((SECONDS + hang_limit_s))
  shift
  until "$@"; do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2> /dev/null; then
      "$@" && return 0 # done just before it ended
      not_why="it ended"
      return 1
    fi
    if ((SECONDS >= end)); then
      not_why="not within $hang_limit_s s"
      return 1
    fi
    sleep 0.1
  done
}
