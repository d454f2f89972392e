#!/usr/bin/env bash
# Saves killed at each rename, link, unlink and flush they make, and the next start killed the
# same way while it settles what they left: strace places each kill on the system call itself,
# never by time. After a start that runs to its end:
# - a change of server with an account held leaves the whole state from before it (the old
#   server with the account) or the whole state after it (the new server, signed out), never
#   the new server with the old account; so does one with a folder holding a file where the
#   settings it replaces would be kept, which stays as it is;
# - a document's rename leaves the index and its previous copy two files, so that damage to the
#   index in place leaves the copy whole;
# - no temporary file or save's link is left.
set -euo pipefail
invoke=$1
work=$(mktemp -d)
name="interrupted saves"
source "$(dirname "$0")/traced_runs.sh"
source "$(dirname "$0")/hang_guard.sh"
need_strace

calls=rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync

# calls_made and killed_at (strace_faults.sh, through traced_runs.sh) trace those calls.

# A start that runs to its end.
start() { "$invoke" --data-dir "$1" get_settings > /dev/null; }

# What only an interrupted save or start leaves at the root of a data directory.
leftovers() { find "$1" -maxdepth 1 -name '*.tmp' -printf '%f '; }

# Runs `command...` killed at each of its calls in turn, each time on a fresh copy of `base`, and
# calls `check <copy> <label>` after each kill. Counts the kills in `kills`.
each_kill() {
  local base=$1 check=$2 call count n copy
  shift 2
  kills=0
  while read -r call count; do
    for ((n = 1; n <= count; n++)); do
      copy=$work/killed-$call-$n
      cp -a "$base" "$copy"
      if killed_at "$copy" "$call" "$n" "$@"; then
        kills=$((kills + 1))
        "$check" "$copy" "$call #$n"
      fi
      rm -rf "$copy"
    done
  done < <(calls_made "$base" "$@")
}

problems=()

# 1. A change of server with an account held: "settings.json" and "session.json" in one save.
base=$work/server
old_url=http://127.0.0.1:9
new_url=http://127.0.0.2:9
settings=$("$invoke" --data-dir "$base" get_settings)
# The whole settings each time: a key left out takes its default.
with_server() {
  printf '{"settings":%s}' "$(sed "s#\"serverUrl\":\"[^\"]*\"#\"serverUrl\":\"$1\"#" <<< "$settings")"
}
"$invoke" --data-dir "$base" set_settings "$(with_server "$old_url")" > /dev/null
printf '%s\n' '{' '  "token": null,' '  "user": {"email": "reader@example.org", "id": 7, "name": "R"}' \
  '}' > "$base/session.json"
start "$base"
# The server named and whether the session holds the account.
server_and_account() {
  local server account=signed-out
  server=$(sed -n 's/.*"serverUrl": "\([^"]*\)".*/\1/p' "$1/settings.json")
  grep -q '"id": 7' "$1/session.json" 2> /dev/null && account=account-7
  echo "$server $account"
}
before="$old_url account-7"
[ "$(server_and_account "$base")" = "$before" ] || fail "set-up: $(server_and_account "$base")"
change=(set_settings "$(with_server "$new_url")")
cp -a "$base" "$work/whole"
"$invoke" --data-dir "$work/whole" "${change[@]}" > /dev/null
after="$new_url signed-out"
[ "$(server_and_account "$work/whole")" = "$after" ] ||
  fail "the unbroken change: $(server_and_account "$work/whole")"

mixed=0 start_kills=0
whole_state() { # dir label: answers whether the state is whole
  local state
  state=$(server_and_account "$1")
  [ -z "$(leftovers "$1")" ] || problems+=("$2: left $(leftovers "$1")")
  [ "$state" = "$before" ] || [ "$state" = "$after" ] || {
    problems+=("$2: $state")
    return 1
  }
}
check_server_change() { # dir label
  local call count n copy
  # The next start killed at each of its own calls, then one that runs to its end.
  while read -r call count; do
    for ((n = 1; n <= count; n++)); do
      copy=$1-restart
      cp -a "$1" "$copy"
      if killed_at "$copy" "$call" "$n" get_settings; then
        start_kills=$((start_kills + 1))
        start "$copy"
        whole_state "$copy" "$2, the start killed at $call #$n" || true
      fi
      rm -rf "$copy"
    done
  done < <(calls_made "$1" get_settings)
  start "$1"
  whole_state "$1" "$2" || mixed=$((mixed + 1))
}
each_kill "$base" check_server_change "${change[@]}"
((kills >= 4)) || problems+=("only $kills kills landed inside the server change")
echo "interrupted saves: server change killed at $kills calls, $mixed left the state mixed;" \
  "$start_kills starts killed while settling them"

# The same change with a folder of the user's at the name the replaced settings are kept under.
base=$work/server-beside-a-folder
cp -a "$work/server" "$base"
mkdir "$base/settings.json.old.tmp"
echo mine > "$base/settings.json.old.tmp/notes.txt"
cp -a "$base" "$work/whole-beside-a-folder"
"$invoke" --data-dir "$work/whole-beside-a-folder" "${change[@]}" > /dev/null ||
  problems+=("the unbroken change beside a folder failed")
[ "$(server_and_account "$work/whole-beside-a-folder")" = "$after" ] ||
  problems+=("the unbroken change beside a folder: $(server_and_account "$work/whole-beside-a-folder")")
mixed=0
check_beside_folder() { # dir label
  start "$1"
  [ "$(cat "$1/settings.json.old.tmp/notes.txt" 2> /dev/null)" = mine ] ||
    problems+=("$2: the folder at the kept file's name changed")
  rm -r "$1/settings.json.old.tmp"
  whole_state "$1" "$2 (beside a folder)" || mixed=$((mixed + 1))
}
each_kill "$base" check_beside_folder "${change[@]}"
((kills >= 4)) || problems+=("only $kills kills landed inside the server change beside a folder")
echo "interrupted saves: server change beside a folder killed at $kills calls, $mixed left the" \
  "state mixed"

# 2. A document's rename: the index alone, its previous copy kept first.
base=$work/rename
printf 'The keeper lit the lamp at dusk.\n\nThe boat came in at dawn.\n' > "$work/book.txt"
out=$("$invoke" --data-dir "$base" import_doc \
  "{\"path\":\"$work/book.txt\",\"categoryId\":null,\"upload\":false}")
id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' <<< "$out")
[ -n "$id" ] || fail "set-up: $out"
"$invoke" --data-dir "$base" rename_doc "{\"docId\":\"$id\",\"title\":\"First\"}" > /dev/null
[ -f "$base/index-0.prev.json" ] || fail "set-up: no previous copy"
shared=0
check_copy() { # dir label
  local index=$1/index-0.json copy=$1/index-0.prev.json kept
  start "$1"
  [ -z "$(leftovers "$1")" ] || problems+=("$2: left $(leftovers "$1")")
  [ -f "$copy" ] || return 0
  if [ "$(stat -c %i "$index")" = "$(stat -c %i "$copy")" ]; then
    shared=$((shared + 1))
    problems+=("$2: the previous copy is the index itself")
  fi
  kept=$(cat "$copy")
  : > "$index" # emptied in place
  [ "$(cat "$copy")" = "$kept" ] || problems+=("$2: emptying the index emptied its copy")
}
each_kill "$base" check_copy rename_doc "{\"docId\":\"$id\",\"title\":\"Second\"}"
((kills >= 3)) || problems+=("only $kills kills landed inside the rename")
echo "interrupted saves: rename killed at $kills calls, $shared left the copy the index itself"

if ((${#problems[@]} > 0)); then
  printf 'interrupted saves: %s\n' "${problems[@]}"
  exit 1
fi
echo "interrupted saves: passed"
