#!/usr/bin/env bash
# Another account may listen on the service's loopback port before the service does. zelt-invoke
# then refuses with "service_not_yours" and the listener receives nothing: no password, no
# request for a web-UI bundle. The same listener run as this user is reached, which shows the
# listener itself would have heard a request.
set -euo pipefail
invoke=$1
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to listen as another user"; exit 77; }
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

# Listens on a free port of the address it is given (an IPv6 one dual-stack) for at most 30 s,
# prints the port, appends whatever arrives to the file it is given.
listener='
import socket, sys, time
family = socket.AF_INET6 if ":" in sys.argv[2] else socket.AF_INET
s = socket.socket(family)
if family == socket.AF_INET6:
    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
s.bind((sys.argv[2], 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
s.settimeout(0.2)
end = time.time() + 30
while time.time() < end:
    try:
        c, _ = s.accept()
    except socket.timeout:
        continue
    c.settimeout(1)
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
  for _ in $(seq 100); do
    [ -s "$work/$name/port" ] && break
    sleep 0.1
  done
  port=$(head -n 1 "$work/$name/port")
  [ -n "$port" ] || fail "the $name listener did not start"
}

credentials='{"email":"reader@example.org","password":"do-not-leak-this"}'
# An IPv6 socket on the mapped wildcard ::ffff:0.0.0.0 takes every IPv4 connection to its port,
# 127.0.0.2 too.
for case in "nobody|nobody|127.0.0.1|service_not_yours|no" \
  "nobody-mapped-any|nobody|::ffff:0.0.0.0|service_not_yours|no" \
  "own||127.0.0.1|error sending request|yes"; do
  IFS='|' read -r name user address want reaches <<< "$case"
  start_listener "$name" "$user" "$address"
  lib=$work/lib-$name
  hosts="127.0.0.1 localhost"
  [ "$address" = 127.0.0.1 ] || hosts="$hosts 127.0.0.2"
  for host in $hosts; do
    "$invoke" --data-dir "$lib" set_settings \
      "{\"settings\":{\"serverUrl\":\"http://$host:$port\",\"autoUpdateWebui\":false}}" > /dev/null
    for call in "login $credentials" "webui_check_update {}"; do
      if err=$("$invoke" --data-dir "$lib" $call 2>&1); then fail "$name $host: $call succeeded"; fi
      [ "$err" = "$want" ] || fail "$name $host: ${call%% *}: $err"
    done
  done
  sleep 0.5  # the listener writes what it read
  if [ "$reaches" = yes ]; then
    grep -q "do-not-leak-this" "$work/$name/received" || fail "$name: the listener heard nothing"
  else
    [ ! -s "$work/$name/received" ] || fail "$name: the listener received: $(head -c 200 "$work/$name/received")"
  fi
done
echo "ok"
