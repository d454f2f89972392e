#!/usr/bin/env bash
# Saves of the state files at the edges of the file system, against the stand-in service, each
# fault placed by strace on the system call itself (never by time):
# - where link() answers EPERM (vfat, exFAT, some network and FUSE file systems), a
#   registration, a sign-in and a change of server with the account held go through; a link
#   failing with EIO or ENOSPC fails the change with its error and changes no file; without
#   links, a server change or a first sign-in killed at each rename leaves a whole state;
# - a flush (fsync) that fails with ENOSPC or EIO, on each file a save flushes, fails the command
#   with that error and replaces no state file (a sign-in stores no account);
# - a first sign-in (no session file before it) killed at each rename, link, unlink and flush it
#   makes leaves, after the next start, the whole state from before it (signed out) or the
#   whole state after it (the account with its library's index), and nothing temporary; a start
#   that the system keeps from reading the record such a kill left fails with its message and
#   changes no file;
# - a save whose record or links fail to go (each unlink failing in turn) stays done: the next
#   start, after a later save by the same process, holds what each command answered as done;
# - a symbolic link standing at a writer's temporary name is replaced, never written through
#   (the file it points to outside keeps its bytes and rights, the state file is no link), and the
#   start removes one at a temporary name (the link, never what it points to).
set -euo pipefail
invoke=$1
service=$2
work=$(mktemp -d)
name="saves at the edges"
source "$(dirname "$0")/traced_runs.sh"
source "$(dirname "$0")/hang_guard.sh"
trap 'echo "$name: failed at line $LINENO"' ERR
need_strace
start_service "$service" --auto-confirm

credentials='{"email":"reader@example.org","password":"long enough secret"}'
register='{"email":"reader@example.org","password":"long enough secret","name":"R"}'
problems=()

# The account the session holds ("signed-out" without one) and whether that account's index
# is there: what tells a whole state from a mixed one.
account() {
  local id
  id=$(sed -n 's/.*"id": \([0-9]*\).*/\1/p' "$1/session.json" 2> /dev/null | head -n 1)
  if [ -z "$id" ]; then
    echo signed-out
  elif compgen -G "$1/index-*-$id.json" > /dev/null; then
    echo "account-$id"
  else
    echo "account-$id-without-its-index"
  fi
}
leftovers() { find "$1" -maxdepth 1 -name '*.tmp' -printf '%f '; }
# Each state file at the root with its digest.
digests() { (cd "$1" && sha256sum -- *.json 2> /dev/null || true); }

# The whole settings naming a server (a key left out would take its default, and the next start
# would write the file again).
defaults=$("$invoke" --data-dir "$work/defaults" get_settings)
full_settings() {
  printf '{"settings":%s}' "$(sed "s#\"serverUrl\":\"[^\"]*\"#\"serverUrl\":\"$1\"#" <<< "$defaults")"
}
# A fresh data directory whose settings name the service.
fresh() {
  "$invoke" --data-dir "$1" set_settings "$(full_settings "$url")" > /dev/null
}

# 1. No links: the same commands with every link refused.
no_links() {
  strace -f -qq -o /dev/null -e trace=link,linkat -e inject=link,linkat:error=EPERM \
    "$invoke" --data-dir "$@"
}
fresh "$work/registers"
out=$(no_links "$work/registers" register "$register" 2>&1) || problems+=("no links, register: $out")
fresh "$work/signs-in"
out=$(no_links "$work/signs-in" login "$credentials" 2>&1) || problems+=("no links, login: $out")
signed_in=$(account "$work/signs-in")
case $signed_in in account-[0-9]*) ;; *) problems+=("no links, login stored $signed_in") ;; esac
[ "$(account "$work/registers")" = "$signed_in" ] ||
  problems+=("no links, register stored $(account "$work/registers")")
held=$work/account-held
fresh "$held"
"$invoke" --data-dir "$held" login "$credentials" > /dev/null
cp -a "$held" "$work/changes-server"
out=$(no_links "$work/changes-server" set_settings "$(full_settings http://127.0.0.2:9)" 2>&1) ||
  problems+=("no links, server change: $out")
grep -q '"serverUrl": "http://127.0.0.2:9"' "$work/changes-server/settings.json" ||
  problems+=("no links: the server change did not store the server")
[ "$(account "$work/changes-server")" = signed-out ] ||
  problems+=("no links: the server change kept $(account "$work/changes-server")")
for dir in registers signs-in changes-server; do
  [ -z "$(leftovers "$work/$dir")" ] || problems+=("no links, $dir: left $(leftovers "$work/$dir")")
done
# A link that fails for an error of the system is no file system without links: the server
# change answers it and changes no file.
for err in EIO ENOSPC; do
  [ $err = EIO ] && text="Input/output error" || text="No space left on device"
  copy=$work/link-fails
  rm -rf "$copy"
  cp -a "$held" "$copy"
  if out=$(strace -f -qq -o /dev/null -e trace=link,linkat -e inject=link,linkat:error=$err \
    "$invoke" --data-dir "$copy" set_settings "$(full_settings http://127.0.0.2:9)" 2>&1); then
    problems+=("a link failing with $err: the server change answered $out")
  else
    [[ $out == "cannot link "*"$text" ]] || problems+=("a link failing with $err: answered $out")
  fi
  [ "$(digests "$copy")" = "$(digests "$held")" ] ||
    problems+=("a link failing with $err: a state file changed")
  [ -z "$(leftovers "$copy")" ] || problems+=("a link failing with $err: left $(leftovers "$copy")")
done
# Without links no record keeps a save whole: each rename of a server change and of a first
# sign-in killed in turn, the order of the renames leaves a whole state (signed out first where
# a change signs out; never the new server beside the account's session, never the account
# without its index). The states each may leave, ';' between them:
server_of() { sed -n 's/.*"serverUrl": "\([^"]*\)".*/\1/p' "$1/settings.json"; }
no_link_rows=(
  "$held|set_settings $(full_settings http://127.0.0.2:9)|$url $signed_in;$url signed-out;http://127.0.0.2:9 signed-out"
  "$work/first-without-links|login $credentials|$url signed-out;$url $signed_in"
)
fresh "$work/first-without-links"
no_link_kills=0
for row in "${no_link_rows[@]}"; do
  IFS='|' read -r base line whole <<< "$row"
  copy=$work/no-links-killed
  rm -rf "$copy"
  cp -a "$base" "$copy"
  count=$(echo "$line" | strace -f -qq -o /dev/stdout -e trace=link,linkat,rename \
    -e inject=link,linkat:error=EPERM "$invoke" --data-dir "$copy" - 2> /dev/null |
    grep -c '^[0-9]* *rename(' || true)
  for ((n = 1; n <= count; n++)); do
    rm -rf "$copy"
    cp -a "$base" "$copy"
    (echo "$line" | strace -f -qq -o "$work/trace" -e trace=link,linkat,rename \
      -e inject=link,linkat:error=EPERM -e inject=rename:signal=KILL:when="$n" \
      "$invoke" --data-dir "$copy" - || true) > /dev/null 2>&1
    grep -q 'killed by SIGKILL' "$work/trace" || continue
    no_link_kills=$((no_link_kills + 1))
    "$invoke" --data-dir "$copy" get_settings > /dev/null
    state="$(server_of "$copy") $(account "$copy")"
    [[ ";$whole;" == *";$state;"* ]] ||
      problems+=("no links, ${line%% *} killed at rename #$n: $state")
  done
done
((no_link_kills >= 3)) || problems+=("no links: only $no_link_kills renames killed")
echo "saves at the edges: with no links, register, login and a server change ran;" \
  "$no_link_kills renames killed"

# 2. A flush that fails, on each file a save writes in turn (-P names the file): the command
# answers the error; a change of settings leaves every state file as it was, a sign-in stores
# no account.
base_signed_out=$work/flush-signed-out
fresh "$base_signed_out"
base_signed_in=$work/flush-signed-in
fresh "$base_signed_in"
"$invoke" --data-dir "$base_signed_in" login "$credentials" > /dev/null
index_tmp=$(cd "$base_signed_in" && echo index-*-*.json).tmp
theme=$(sed 's/"theme":"[^"]*"/"theme":"dark"/' <<< "$(full_settings "$url")")
flush_rows=(
  "$base_signed_out|set_settings|$theme|settings.json.tmp|unchanged"
  "$base_signed_in|set_settings|$(full_settings http://127.0.0.2:9)|settings.json.tmp|unchanged"
  "$base_signed_in|set_settings|$(full_settings http://127.0.0.2:9)|session.json.tmp|unchanged"
  "$base_signed_in|set_settings|$(full_settings http://127.0.0.2:9)|save-record.tmp|unchanged"
  "$base_signed_out|login|$credentials|session.json.tmp|signed-out"
  "$base_signed_out|login|$credentials|$index_tmp|signed-out"
  "$base_signed_out|login|$credentials|save-record.tmp|signed-out"
)
flush_failures=0
for row in "${flush_rows[@]}"; do
  IFS='|' read -r base command args file expect <<< "$row"
  for err in ENOSPC EIO; do
    [ $err = ENOSPC ] && text="No space left on device" || text="Input/output error"
    copy=$work/flush
    rm -rf "$copy"
    cp -a "$base" "$copy"
    label="$command on $(basename "$base"), the flush of $file failing with $err"
    if out=$(strace -f -qq -o /dev/null -P "$copy/$file" -e trace=fsync \
      -e inject=fsync:error=$err "$invoke" --data-dir "$copy" "$command" "$args" 2>&1); then
      problems+=("$label: answered $out")
    else
      flush_failures=$((flush_failures + 1))
      [[ $out == *"$text"* ]] || problems+=("$label: answered $out")
    fi
    if [ "$expect" = unchanged ]; then
      [ "$(digests "$copy")" = "$(digests "$base")" ] || problems+=("$label: a state file changed")
    else
      [ "$(account "$copy")" = signed-out ] || problems+=("$label: stored $(account "$copy")")
    fi
    [ -z "$(leftovers "$copy")" ] || problems+=("$label: left $(leftovers "$copy")")
  done
done
echo "saves at the edges: $flush_failures of $((${#flush_rows[@]} * 2)) failed flushes answered"

# 3. A first sign-in killed at each of its calls, then a start.
base=$work/first
fresh "$base"
[ ! -e "$base/session.json" ] || fail "set-up: a session file before the first sign-in"
[ "$(account "$base")" = signed-out ] || fail "set-up: $(account "$base")"
calls=rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync
rm -rf "$work/counted"
cp -a "$base" "$work/counted"
strace -f -qq -o "$work/login-calls" -e trace="$calls" \
  "$invoke" --data-dir "$work/counted" login "$credentials" > /dev/null 2>&1
new_state=$(account "$work/counted")
case $new_state in account-[0-9]*) ;; *) fail "set-up: the unbroken sign-in stored $new_state" ;; esac
kills=0 mixed=0 unreadable=0
while read -r call count; do
  for ((n = 1; n <= count; n++)); do
    copy=$work/killed-$call-$n
    cp -a "$base" "$copy"
    (strace -f -qq -o "$work/trace" -e trace="$call" -e inject="$call":signal=KILL:when="$n" \
      "$invoke" --data-dir "$copy" login "$credentials" || true) > /dev/null 2>&1
    if grep -q 'killed by SIGKILL' "$work/trace"; then
      kills=$((kills + 1))
      # A record the system fails to read settles nothing: the start ends with the system's
      # message, where going on would read the two saves' files mixed.
      if [ -e "$copy/save-record.tmp" ]; then
        unreadable=$((unreadable + 1))
        before=$(digests "$copy")
        label="first sign-in killed at $call #$n, its record failing to open with EIO"
        if out=$(strace -f -qq -o /dev/null -P "$copy/save-record.tmp" -e trace=openat \
          -e inject=openat:error=EIO "$invoke" --data-dir "$copy" get_settings 2>&1); then
          problems+=("$label: the start answered $out")
        else
          [[ $out == *"Input/output error"* ]] || problems+=("$label: the start answered $out")
        fi
        [ "$(digests "$copy")" = "$before" ] || problems+=("$label: a state file changed")
      fi
      "$invoke" --data-dir "$copy" get_settings > /dev/null
      state=$(account "$copy")
      if [ "$state" != signed-out ] && [ "$state" != "$new_state" ]; then
        mixed=$((mixed + 1))
        problems+=("first sign-in killed at $call #$n: $state")
      fi
      [ -z "$(leftovers "$copy")" ] || problems+=("first sign-in killed at $call #$n: left $(leftovers "$copy")")
    fi
    rm -rf "$copy"
  done
done < <(sed -n 's/^[0-9]* *\([a-z0-9]*\)(.*/\1/p' "$work/login-calls" | sort | uniq -c |
  while read -r count call; do echo "$call $count"; done)
((kills >= 4)) || problems+=("only $kills kills landed inside the first sign-in")
((unreadable > 0)) || problems+=("no kill left a record for the next start to read")
echo "saves at the edges: first sign-in killed at $kills calls, $mixed left the state mixed"

# 4. A save answered as done stays done when its record or links fail to go (each unlink of
# them failing in turn, a later command run by the same process): the next start holds what each
# command answered as done (a sign-in its account, a sign-out no account, an import its
# document), whatever the later saves changed.
"$invoke" --data-dir "$work/second" set_settings "$(full_settings "$url")" > /dev/null
second='{"email":"second@example.org","password":"long enough secret"}'
"$invoke" --data-dir "$work/second" register "${second%\}},\"name\":\"S\"}" > /dev/null
printf 'The keeper lit the lamp at dusk.\n' > "$work/later.txt"
later="import_doc {\"path\":\"$work/later.txt\",\"categoryId\":null,\"upload\":false}"
names="save-record.tmp settings.json.old.tmp session.json.old.tmp index-0.json.tmp $index_tmp"
names=${names//.json.tmp/.json.old.tmp}
unlink_rows=(
  "$base_signed_out|login $credentials|$later"
  "$base_signed_in|logout|$later"
  "$base_signed_in|login $second|$later"
)
unlink_failures=0
for row in "${unlink_rows[@]}"; do
  IFS='|' read -r base first then <<< "$row"
  copy=$work/unlinks
  paths=()
  for file in $names; do paths+=(-P "$copy/$file"); done
  rm -rf "$copy"
  cp -a "$base" "$copy"
  count=$(printf '%s\n' "$first" "$then" | strace -f -qq -o /dev/stdout "${paths[@]}" \
    -e trace=unlink "$invoke" --data-dir "$copy" - 2> /dev/null | grep -c '^[0-9]* *unlink(' || true)
  for ((n = 1; n <= count; n++)); do
    rm -rf "$copy"
    cp -a "$base" "$copy"
    label="${first%% *} on $(basename "$base"), then an import, unlink #$n of the save's names failing"
    mapfile -t answers < <(printf '%s\n' "$first" "$then" | strace -f -qq -o "$work/trace" \
      "${paths[@]}" -e trace=unlink -e inject=unlink:error=EIO:when=$n \
      "$invoke" --data-dir "$copy" - 2> /dev/null || true)
    grep -q INJECTED "$work/trace" || continue
    unlink_failures=$((unlink_failures + 1))
    listed=$("$invoke" --data-dir "$copy" list_docs 2>&1) || {
      problems+=("$label: the next start answered $listed")
      continue
    }
    if [[ ${answers[0]:-error:} != error:* ]]; then
      case $first in
        logout) want=signed-out ;;
        *) want=account-$(grep -o '"id":[0-9]*' <<< "${answers[0]}" | head -n 1 | cut -d: -f2) ;;
      esac
      [ "$(account "$copy")" = "$want" ] ||
        problems+=("$label: ${first%% *} answered, the next start holds $(account "$copy")")
    fi
    if [[ ${answers[1]:-error:} != error:* ]]; then
      id=$(sed -n 's/^{"id":"\([^"]*\)".*/\1/p' <<< "${answers[1]}")
      grep -q "\"id\":\"$id\"" <<< "$listed" ||
        problems+=("$label: the import answered, the next start does not list it")
    fi
  done
done
((unlink_failures >= 3)) || problems+=("only $unlink_failures unlinks of a save's names failed")
echo "saves at the edges: $unlink_failures unlinks of a save's names failed"

# 5. Links at temporary names, to a file outside the data directory.
outside=$work/outside
mkdir -p "$outside"
linked=$work/linked
fresh "$linked"
printf 'The lamp was lit at dusk.\n' > "$work/lamp.txt"
link_rows=(
  "settings.json.tmp|set_settings|$theme"
  "index-0.json.tmp|import_doc|{\"path\":\"$work/lamp.txt\",\"categoryId\":null,\"upload\":false}"
  "artifacts.json.tmp|get_settings|{}"
)
for row in "${link_rows[@]}"; do
  IFS='|' read -r file command args <<< "$row"
  label="$command with a link at $file"
  printf 'not theirs to write\n' > "$outside/$file"
  chmod 644 "$outside/$file"
  ln -s "$outside/$file" "$linked/$file"
  out=$("$invoke" --data-dir "$linked" "$command" "$args" 2>&1) || problems+=("$label: answered $out")
  [ "$(cat "$outside/$file")" = "not theirs to write" ] || problems+=("$label: wrote through it")
  [ "$(stat -c %a "$outside/$file")" = 644 ] || problems+=("$label: changed its rights")
  [ ! -L "$linked/$file" ] || problems+=("$label: left the link")
  for state in "$linked"/*.json; do
    [ ! -L "$state" ] || problems+=("$label: ${state##*/} is a link")
  done
done
grep -q '"theme": "dark"' "$linked/settings.json" || problems+=("links: the settings were not saved")
grep -q '"id": "l' "$linked/index-0.json" || problems+=("links: the import was not listed")
echo "saves at the edges: ${#link_rows[@]} commands ran with a link at a temporary name"

if ((${#problems[@]} > 0)); then
  printf 'saves at the edges: %s\n' "${problems[@]}"
  exit 1
fi
echo "saves at the edges: passed"
