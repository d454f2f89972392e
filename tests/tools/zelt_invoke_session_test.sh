#!/usr/bin/env bash
# zelt-invoke against the stand-in service: failed sign-ins exit 1 with the service's code and
# leave "session.json" as it was; with "-" one process keeps its session across the commands it
# reads, so a machine without a keyring can still sign in, ask who it is and sign out.
set -euo pipefail
invoke=$1
service=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
source "$(dirname "$0")/../support/hang_limit.sh"

# Starts a service on a free port and sets url to the base URL it prints first; `what` names it
# where it does not start. Not run in a command substitution: the pid must reach the cleanup's
# list.
start_service() {
  local name=$1 what=$2
  shift 2
  "$service" --data-dir "$work/$name" --port 0 "$@" > "$work/$name.out" 2> /dev/null &
  pids+=($!)
  # Until it prints, ends or hangs: a start slowed by a busy machine is no failure.
  wait_until "${pids[-1]}" test -s "$work/$name.out" || fail "$what did not start: $not_why"
  url=$(head -n 1 "$work/$name.out")
}

credentials='{"email":"reader@example.org","password":"long enough secret"}'
register='{"email":"reader@example.org","password":"long enough secret","name":"R"}'
lib=$work/lib
settings() { printf '{"settings":{"serverUrl":"%s"}}' "$1"; }

# Without confirmation: the registration waits, the sign-in is refused.
start_service pending "the service"
"$invoke" --data-dir "$lib" set_settings "$(settings "$url")" > /dev/null
out=$("$invoke" --data-dir "$lib" register "$register")
[ "$out" = '{"email_sent":true,"pending_confirmation":true}' ] || fail "register: $out"
before=$(cat "$lib/session.json" 2> /dev/null || true)
if err=$("$invoke" --data-dir "$lib" login "$credentials" 2>&1); then fail "unconfirmed login succeeded"; fi
[ "$err" = "not_confirmed" ] || fail "unconfirmed login: $err"
[ "$(cat "$lib/session.json" 2> /dev/null || true)" = "$before" ] || fail "session.json changed"

# Confirmed at once.
start_service open "the second service" --auto-confirm
"$invoke" --data-dir "$lib" set_settings "$(settings "$url")" > /dev/null
"$invoke" --data-dir "$lib" register "$register" > /dev/null
before=$(cat "$lib/session.json")
if err=$("$invoke" --data-dir "$lib" login '{"email":"reader@example.org","password":"wrong one"}' 2>&1); then
  fail "a wrong password signed in"
fi
[ "$err" = "bad_credentials" ] || fail "wrong password: $err"
[ "$(cat "$lib/session.json")" = "$before" ] || fail "session.json changed"

out=$(printf 'login %s\nme {}\n\nlogout {}\nme\nget_settings {"x":\n' "$credentials" |
  "$invoke" --data-dir "$lib" -) && fail "a failed line still exited 0"
mapfile -t lines <<< "$out"
[ "${#lines[@]}" -eq 5 ] || fail "expected 5 lines: $out"
case ${lines[0]} in '{"user":{"created_at":'*'"email":"reader@example.org"'*) ;; *) fail "login: ${lines[0]}" ;; esac
case ${lines[1]} in '{"user":{"id":'*'},"usage":{"today_chars":'*) ;; *) fail "me: ${lines[1]}" ;; esac
[ "${lines[2]}" = "true" ] || fail "logout: ${lines[2]}"
[ "${lines[3]}" = "null" ] || fail "me after logout: ${lines[3]}"
case ${lines[4]} in 'error: invalid args for command `get_settings`: '*) ;; *) fail "bad line: ${lines[4]}" ;; esac
# The token is written sealed or not at all.
grep -q '"token": null' "$lib/session.json" || grep -q '"sealed"' "$lib/session.json" ||
  fail "session.json: $(cat "$lib/session.json")"
echo "zelt-invoke session: 1 passed, 0 failed"
