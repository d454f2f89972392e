#!/usr/bin/env bash
# scripts/run and what it sources, on a copy of the scripts with stand-ins for the built program
# and for dpkg-query and apt-get:
#   run_script_test.sh ZELT_DEV_SERVICE
# - the package step asks dpkg-query once for the whole list, and installs only what is missing;
# - a listener on the service port is used only when it is this user's (planted /proc/net/tcp
#   tables and ss listings, and real listeners of another uid when this runs as root);
# - SIGTERM or SIGINT sent to the script's own process ends the program and the stand-in service.
# Exits 77 (skipped) after the rest when a part could not run here.
set -euo pipefail
service_bin=$(realpath "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$repo/tests/support/hang_limit.sh"
not_run=()  # the parts that could not run here, and why

# A tree shaped like the repository: the scripts, empty source folders and a finished build.
tree=$dir/tree
mkdir -p "$tree/scripts" "$tree/build/default/bin" "$tree"/{src,ui,tools,icons,tests,bench}
cp "$repo"/scripts/{run,deps,listeners} "$tree/scripts/"
touch "$tree/CMakeLists.txt" "$tree/CMakePresets.json"
touch -d '1 hour ago' "$tree"/{src,ui,tools,icons,tests,bench,CMakeLists.txt,CMakePresets.json}
fakes=$dir/fakes
mkdir -p "$fakes"
log=$dir/calls
cat >"$fakes/dpkg-query" <<'FAKE'
#!/usr/bin/env bash
# Every package is installed but those named in $MISSING.
echo "dpkg-query $*" >>"$CALLS"
for p in "$@"; do
  case $p in -*) continue ;; esac
  case " ${MISSING:-} " in *" $p "*) echo "$p deinstall ok config-files" ;; *) echo "$p install ok installed" ;; esac
done
FAKE
cat >"$fakes/apt-get" <<'FAKE'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
FAKE
cp "$fakes/apt-get" "$fakes/sudo"
sed -i 's/^echo "apt-get/echo "sudo/' "$fakes/sudo"
chmod +x "$fakes"/*
export CALLS=$log PATH=$fakes:$PATH

# --- One query for the whole list; only the missing package is installed.
(source "$tree/scripts/deps" && zelt_install_deps) >/dev/null
[ "$(grep -c '^dpkg-query' "$log")" -eq 1 ] || fail "dpkg-query calls: $(cat "$log")"
! grep -q '^apt-get\|^sudo' "$log" || fail "installed with nothing missing: $(cat "$log")"
: >"$log"
(source "$tree/scripts/deps" && MISSING="lame groff" zelt_install_deps) >/dev/null
[ "$(grep -c '^dpkg-query' "$log")" -eq 1 ] || fail "dpkg-query calls: $(cat "$log")"
grep -q 'install -y groff lame$' "$log" || fail "install: $(cat "$log")"

# --- Who listens: planted tables in the shape of /proc/net/tcp and tcp6 (port 8787 = 0x2253).
source "$tree/scripts/listeners"
me=$(id -u)
other=$((me + 1))
head4='  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode'
row() { # address:port state uid
  printf '   0: %s 00000000:0000 %s 00000000:00000000 00:00000000 00000000 %5s        0 1 1\n' "$1" "$2" "$3"
}
table() { local name=$1; shift; { echo "$head4"; for r in "$@"; do row $r; done; } >"$dir/$name"; }
table mine "0100007F:2253 0A $me" "0100007F:2254 0A $other" "0100007F:2253 01 $other"
table theirs "00000000:2253 0A $other"
table theirs6 "0000000000000000FFFF00000100007F:2253 0A $other"
table theirs_mapped_any "0000000000000000FFFF000000000000:2253 0A $other"
table elsewhere "0200007F:2253 0A $other" "0000000000000000FFFF00000200007F:2253 0A $other"
table empty
for case_ in "mine:yes" "theirs:no" "theirs6:no" "mine theirs6:no" "mine theirs_mapped_any:no" \
  "elsewhere:no" "empty:no"; do
  files=${case_%%:*} want=${case_##*:}
  paths=()
  for f in $files; do paths+=("$dir/$f"); done
  if zelt_listener_is_mine 8787 "${paths[@]}" 2>"$dir/why"; then got=yes; else got=no; fi
  [ "$got" = "$want" ] || fail "listener in $files: $got, wanted $want"
  if [ "$want" = no ] && [ "$files" != elsewhere ] && [ "$files" != empty ]; then
    grep -q "another user (uid $other)" "$dir/why" || fail "why: $(cat "$dir/why")"
  fi
done
[ "$(zelt_listener_uids 8787 "$dir/mine" "$dir/theirs6")" = "$me
$other" ] || fail "uids: $(zelt_listener_uids 8787 "$dir/mine" "$dir/theirs6")"

# The kernel's own list, in the shape ss writes it: a dual-stack :: is "*", an IPv6-only one
# "[::]" (it takes no IPv4 connection), a device follows "%", root's sockets carry no uid.
cat >"$dir/listed" <<LISTED
LISTEN 0 4 127.0.0.1:8787 0.0.0.0:* uid:$me ino:1 sk:1 cgroup:/ <->
LISTEN 0 4 [::]:8787 [::]:* uid:$other ino:2 sk:2 cgroup:/ v6only:1 <->
LISTEN 0 4 [::1]:8787 [::]:* uid:$other ino:3 sk:3 cgroup:/ v6only:1 <->
LISTEN 0 4 127.0.0.2:8787 0.0.0.0:* uid:$other ino:4 sk:4 cgroup:/ <->
LISTEN 0 4 0.0.0.0%eth0:8787 0.0.0.0:* uid:$other ino:5 sk:5 cgroup:/ <->
LISTEN 0 4 127.0.0.1:87870 0.0.0.0:* uid:$other ino:6 sk:6 cgroup:/ <->
LISTEN 0 4 *:8787 *:* ino:7 sk:7 cgroup:/ v6only:0 <->
LISTEN 0 4 *%lo:8787 *:* uid:$other ino:8 sk:8 cgroup:/ v6only:0 <->
LISTEN 0 4 [::ffff:0.0.0.0]:8787 *:* uid:$other ino:9 sk:9 cgroup:/ v6only:0 <->
LISTEN 0 4 [::ffff:127.0.0.1]:8787 *:* uid:$other ino:10 sk:10 cgroup:/ v6only:0 <->
LISTEN 0 4 0.0.0.0:8787 0.0.0.0:* uid:$other ino:11 sk:11 cgroup:/ <->
LISTED
[ "$(zelt_listed_uids 8787 <"$dir/listed" | tr '\n' ' ')" = "$me 0 $other $other $other $other " ] ||
  fail "listed uids: $(zelt_listed_uids 8787 <"$dir/listed" | tr '\n' ' ')"

# Real listeners of another account, read from the kernel: on 127.0.0.1 and, on a dual-stack
# IPv6 socket, on the mapped wildcard ::ffff:0.0.0.0 (it takes every IPv4 connection). Beside
# the user's own listener on 127.0.0.1, another account's IPv6-only socket on :: does not count.
alive() { kill -0 "$1" 2>/dev/null; }
ended() { ! alive "$1"; }
if [ "$me" -ne 0 ]; then
  not_run+=("not root: no listener of another uid")
elif ! command -v setpriv >/dev/null || [ ! -x /usr/bin/perl ]; then
  not_run+=("no setpriv or perl: no listener of another uid")
else
  for address in 127.0.0.1 ::ffff:0.0.0.0; do
    # Emptied before the listener starts: the last one's port must not pass for this one's.
    : >"$dir/port"
    setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/perl -MIO::Socket::IP -e '
      $| = 1;
      my $s = IO::Socket::IP->new(LocalHost => $ARGV[0], LocalPort => 0, Listen => 1,
                                  V6Only => 0) or die "$@";
      print $s->sockport, "\n";
      sleep;' "$address" >"$dir/port" &
    pids+=($!)
    # Until it names its port, ends or hangs: a start slowed by a busy machine is no failure.
    wait_until "${pids[-1]}" test -s "$dir/port" ||
      fail "the listener on $address did not start: $not_why"
    port=$(cat "$dir/port")
    [ "$(zelt_listener_uids "$port")" = 65534 ] ||
      fail "uid of the listener on $address port $port: $(zelt_listener_uids "$port")"
    ! zelt_listener_is_mine "$port" 2>/dev/null || fail "another user's listener on $address taken as mine"
  done
  if command -v ss >/dev/null; then
    : >"$dir/port"
    setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/perl -MIO::Socket::IP -e '
      $| = 1;
      my $s = IO::Socket::IP->new(LocalHost => "::", LocalPort => 0, Listen => 1, V6Only => 1)
        or die "$@";
      print $s->sockport, "\n";
      sleep;' >"$dir/port" &
    pids+=($!)
    # Until it names its port, ends or hangs: a start slowed by a busy machine is no failure.
    wait_until "${pids[-1]}" test -s "$dir/port" ||
      fail "the IPv6-only listener did not start: $not_why"
    port=$(cat "$dir/port")
    /usr/bin/perl -MIO::Socket::IP -e '
      my $s = IO::Socket::IP->new(LocalHost => "127.0.0.1", LocalPort => $ARGV[0], Listen => 1)
        or die "$@";
      system("bash", "-c", "source \"$ARGV[1]\" && zelt_listener_is_mine $ARGV[0]") == 0 or exit 1;
    ' "$port" "$tree/scripts/listeners" ||
      fail "another user's IPv6-only listener beside ours on 127.0.0.1:$port taken for one that takes it"
  else
    not_run+=("no ss: the IPv6-only listener case")
  fi
fi

# --- Signals to the script's own process. Needs the default port free.
if (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; then
  echo "skipped: port 8787 is in use here, so the signal cases cannot run${not_run[*]:+; ${not_run[*]}}"
  exit 77
fi
bin=$tree/build/default/bin
cat >"$bin/zelt-invoke" <<'FAKE'
#!/bin/sh
echo '{"serverUrl":"http://127.0.0.1:8787","lang":"ru"}'
FAKE
cat >"$bin/zelt-marovin" <<'FAKE'
#!/bin/sh
echo $$ >"$XDG_DATA_HOME/program.pid"
exec sleep 120
FAKE
cat >"$bin/zelt-dev-service" <<FAKE
#!/bin/sh
echo \$\$ >"\$XDG_DATA_HOME/service.pid"
exec "$service_bin" "\$@"
FAKE
chmod +x "$bin"/*
touch "$tree/build/default/.run-built"
for case_ in TERM:143 INT:130; do
  signal=${case_%%:*} code=${case_##*:}
  export XDG_DATA_HOME=$dir/data-$signal
  mkdir -p "$XDG_DATA_HOME"
  : >"$log"
  # Started from a script, the shell would ignore SIGINT: give it the default back.
  env --default-signal=INT bash "$tree/scripts/run" >"$dir/run.out" 2>&1 &
  run=$!
  pids+=("$run")
  # Until the program is started, the script ends or it hangs: a start slowed by a busy machine
  # is no failure.
  wait_until "$run" test -s "$XDG_DATA_HOME/program.pid" ||
    fail "$signal: the program did not start ($not_why): $(cat "$dir/run.out")"
  program=$(cat "$XDG_DATA_HOME/program.pid")
  service=$(cat "$XDG_DATA_HOME/service.pid")
  alive "$service" || fail "$signal: no stand-in: $(cat "$dir/run.out")"
  [ "$(grep -c '^dpkg-query' "$log")" -eq 1 ] || fail "dpkg-query calls: $(cat "$log")"
  ! grep -q cmake "$dir/run.out" || fail "built with nothing changed: $(cat "$dir/run.out")"
  # The stand-in's folder and log are the user's alone.
  [ "$(stat -c %a "$XDG_DATA_HOME/zelt-dev-service")" = 700 ] || fail "service folder mode"
  [ "$(stat -c %a "$XDG_DATA_HOME/zelt-dev-service/service.log")" = 600 ] || fail "service log mode"
  kill -"$signal" "$run"
  wait_until "" ended "$run" || fail "$signal: the script still runs"
  status=0
  wait "$run" || status=$?
  [ "$status" -eq "$code" ] || fail "$signal: exit $status, wanted $code"
  ! alive "$program" || fail "$signal: the program still runs"
  ! alive "$service" || fail "$signal: the stand-in still runs"
done
if [ ${#not_run[@]} -gt 0 ]; then
  echo "skipped: ${not_run[*]}"
  exit 77
fi
echo "ok"
