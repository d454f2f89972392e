#!/usr/bin/env bash
# Another account may listen on the service's port before the service does, on a loopback
# address or on another address of this machine. zelt-invoke then refuses with
# "service_not_yours" and the listener receives nothing: no password, no request for a web-UI
# bundle. The same listener run as this user is reached directly, never through the proxy that
# the environment names, which shows the listener itself would have heard a request.
set -euo pipefail
invoke=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to listen as another user"; exit 77; }
# This machine's own addresses are added to lo in a network namespace of the test's own.
if [ -z "${ZELT_OWN_NETWORK:-}" ] && command -v unshare > /dev/null &&
  unshare --net true 2> /dev/null; then
  exec env ZELT_OWN_NETWORK=1 unshare --net bash "$0" "$@"
fi
own_addresses=""
if [ -n "${ZELT_OWN_NETWORK:-}" ]; then
  ip link set lo up
  ip addr add 10.77.0.1/32 dev lo
  ip addr add fd5a::1/128 dev lo nodad
  ip addr add fe80::1234/64 dev lo nodad
  own_addresses="10.77.0.1 [fd5a::1] [::ffff:10.77.0.1] [fe80::1234%25lo]"
else
  echo "no network namespace of its own: loopback addresses only"
fi
command -v setpriv > /dev/null || { echo "skipped: no setpriv"; exit 77; }
python=/usr/bin/python3
[ -x "$python" ] || { echo "skipped: no $python"; exit 77; }
id nobody > /dev/null 2>&1 || { echo "skipped: no user nobody"; exit 77; }

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "$*"; exit 1; }
source "$(dirname "$0")/../support/hang_limit.sh"

# Listens on a free port of the address it is given (an IPv6 one dual-stack) until it is ended,
# prints the port, appends what each connection first brings (nothing where it is closed unused)
# to the file it is given. That is in the file before the connection closes, so before the
# program that made it answers.
listener='
import socket, sys
family = socket.AF_INET6 if ":" in sys.argv[2] else socket.AF_INET
s = socket.socket(family)
if family == socket.AF_INET6:
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind((sys.argv[2], 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    with open(sys.argv[1], "ab") as out:
        try:
            out.write(c.recv(65536))
        except OSError:
            pass
    c.close()
'

# Starts the listener on an address as the given user ("" for this one); sets port.
start_listener() {
  local name=$1 user=$2 address=$3
  mkdir "$work/$name"
  local run=()
  if [ -n "$user" ]; then
    chown "$user" "$work/$name"
    run=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
  fi
  "${run[@]}" "$python" -c "$listener" "$work/$name/received" "$address" > "$work/$name/port" &
  pids+=($!)
  # Until it names its port, ends or hangs: a start slowed by a busy machine is no failure.
  wait_until "${pids[-1]}" test -s "$work/$name/port" ||
    fail "the $name listener did not start: $not_why"
  port=$(head -n 1 "$work/$name/port")
}

credentials='{"email":"reader@example.org","password":"do-not-leak-this"}'
start_listener proxy "" 127.0.0.1
export http_proxy=http://127.0.0.1:$port
unset no_proxy NO_PROXY
# An IPv6 socket on the mapped wildcard ::ffff:0.0.0.0 takes every IPv4 connection to its port,
# 127.0.0.2 too; one on :: every address of this machine.
cases=("nobody|nobody|127.0.0.1|127.0.0.1 localhost|service_not_yours|no"
  "nobody-mapped-any|nobody|::ffff:0.0.0.0|127.0.0.1 localhost 127.0.0.2|service_not_yours|no"
  "own||127.0.0.1|127.0.0.1 localhost|error sending request|yes")
if [ -n "$own_addresses" ]; then
  cases+=("nobody-own-addresses|nobody|::|$own_addresses|service_not_yours|no"
    "own-addresses||::|$own_addresses|error sending request|yes")
fi
for case in "${cases[@]}"; do
  IFS='|' read -r name user address hosts want reaches <<< "$case"
  start_listener "$name" "$user" "$address"
  lib=$work/lib-$name
  for host in $hosts; do
    "$invoke" --data-dir "$lib" set_settings \
      "{\"settings\":{\"serverUrl\":\"http://$host:$port\",\"autoUpdateWebui\":false}}" > /dev/null
    calls=("login $credentials")
    # Bundles come over https, or http from loopback only.
    case $host in 127.* | localhost) calls+=("webui_check_update {}") ;; esac
    for call in "${calls[@]}"; do
      if err=$("$invoke" --data-dir "$lib" $call 2>&1); then fail "$name $host: $call succeeded"; fi
      [ "$err" = "$want" ] || fail "$name $host: ${call%% *}: $err"
    done
  done
  if [ "$reaches" = yes ]; then
    grep -q "do-not-leak-this" "$work/$name/received" || fail "$name: the listener heard nothing"
  else
    [ ! -s "$work/$name/received" ] || fail "$name: the listener received: $(head -c 200 "$work/$name/received")"
  fi
done
[ ! -s "$work/proxy/received" ] || fail "the proxy received: $(head -c 200 "$work/proxy/received")"
echo "ok"
