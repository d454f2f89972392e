#!/usr/bin/env bash
# Each file-system call that a start or a set of writing commands makes in the data folder fails
# in turn with EIO: every openat, read, write, fsync, rename, link and unlink there, placed by
# strace on the call itself (-P names the folder's paths, when= the call). Only what holds for
# every call is checked:
# - no process ends by a signal;
# - each command gets an answer, its success or the system's message, or the start ends with the
#   system's message;
# - the next start, without the error, reads everything: it starts, lists the library and opens
#   each document listed;
# - a success is not taken back: what a command answered as done is there at the next start.
# One traced run of each set counts its calls and names its paths; then each call fails once,
# each time on a fresh copy, with the set run by one process. strace counts calls per thread: a
# number fails in each thread that makes that many. Names that differ from run to run (an
# import's staging folder, unnamed files) are not among the paths.
set -euo pipefail
invoke=$1
service=$2
work=$(mktemp -d)
name="failing calls"
source "$(dirname "$0")/traced_runs.sh"
trap 'echo "$name: failed at line $LINENO"' ERR
need_strace
start_service "$service" --auto-confirm

calls=openat,read,write,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat
eio="Input/output error"
problems=()

# The data directory of every run: -P names paths, which must be the same in each.
run=$work/run

# --- Fixtures: a library signed out and one signed in, with documents in each.
account_json() { printf '{"email":"%s@example.org","password":"long enough secret"}' "$1"; }
"$invoke" --data-dir "$work/defaults" get_settings > "$work/defaults.json"
with_server() {
  printf '{"settings":%s}' "$(sed "s#\"serverUrl\":\"[^\"]*\"#\"serverUrl\":\"$1\"#" "$work/defaults.json")"
}
for who in first second; do
  "$invoke" --data-dir "$work/accounts" set_settings "$(with_server "$url")" > /dev/null
  "$invoke" --data-dir "$work/accounts" register \
    "$(account_json $who | sed 's/}$/,"name":"R"}/')" > /dev/null
done
doc() { # name: a small text file to import
  printf 'The keeper lit lamp number %s at dusk.\n\nThe boat came in at dawn.\n' "$1" > "$work/$1.txt"
  printf '{"path":"%s","categoryId":null,"upload":false}' "$work/$1.txt"
}
import_line() { echo "import_doc $(doc "$1")"; }
doc_id() { sed -n 's/^{"id":"\([^"]*\)".*/\1/p'; }

signed_out=$work/signed-out
"$invoke" --data-dir "$signed_out" set_settings "$(with_server "$url")" > /dev/null
kept=$("$invoke" --data-dir "$signed_out" import_doc "$(doc kept)" | doc_id)
gone=$("$invoke" --data-dir "$signed_out" import_doc "$(doc gone)" | doc_id)
[ -n "$kept" ] && [ -n "$gone" ] || fail "set-up: no documents"
signed_in=$work/signed-in
cp -a "$signed_out" "$signed_in"
"$invoke" --data-dir "$signed_in" login "$(account_json first)" > /dev/null
"$invoke" --data-dir "$signed_in" import_doc "$(doc mine)" > /dev/null

# The single library of earlier versions ("index.json", the files loose in "docs"), whose move
# into the account a first sign-in killed at its second rename left half done.
upgrade=$work/upgrade
"$invoke" --data-dir "$upgrade" set_settings "$(with_server "$url")" > /dev/null
old=()
for n in 1 2 3; do old+=("$("$invoke" --data-dir "$upgrade" import_doc "$(doc "old-$n")" | doc_id)"); done
mv "$upgrade/index-0.json" "$upgrade/index.json"
rm -f "$upgrade/index-0.prev.json"
mv "$upgrade"/docs/0/* "$upgrade/docs/"
rmdir "$upgrade/docs/0"
killed_at "$upgrade" rename 2 login "$(account_json first)" || fail "set-up: the sign-in was not killed"

# --- What the next start finds.
# The account the session holds, or "signed-out".
account_of() {
  local id
  id=$(sed -n 's/.*"id": \([0-9]*\).*/\1/p' "$1/session.json" 2> /dev/null | head -n 1)
  echo "${id:-signed-out}"
}
server_of() { sed -n 's/.*"serverUrl": "\([^"]*\)".*/\1/p' "$1/settings.json" 2> /dev/null; }

# The next start without the error, after `after` lines: sets `listed` (the library's list) and
# adds a problem where it fails or a listed document does not open. One process lists the
# library and opens each document a file of the folder names (the listed ones among them).
ids_in_folder() {
  { find "$run" -name '*.json' -printf '%f\n'; cat "$run"/index*.json 2> /dev/null; } |
    grep -o 'l[0-9a-f]\{16,\}' | sort -u || true
}
next_start() { # label
  local ids id out=() lines=() i
  mapfile -t ids < <(ids_in_folder)
  for id in "${ids[@]}"; do lines+=("get_doc {\"docId\":\"$id\"}"); done
  mapfile -t out < <({ printf '%s\n' "${after[@]}" list_docs "${lines[@]}"; } |
    "$invoke" --data-dir "$run" - 2> "$work/next-err" || true)
  listed=${out[${#after[@]}]:-}
  if [[ $listed != '['* ]]; then
    problems+=("$1: the next start answered ${out[*]:0:2} $(head -c 200 "$work/next-err")")
    listed=""
    return
  fi
  for id in $(grep -o '"id":"[^"]*","remoteId"' <<< "$listed" | cut -d'"' -f4); do
    for i in "${!ids[@]}"; do
      [ "${ids[i]}" = "$id" ] || continue
      [[ ${out[i + ${#after[@]} + 1]} != error:* ]] ||
        problems+=("$1: at the next start $id is listed and does not open: ${out[i + ${#after[@]} + 1]}")
      continue 2
    done
    problems+=("$1: at the next start $id is listed, named by no file of the folder")
  done
}

# Whether the answer `2` to the line `1` (answered as done) holds at the next start.
success_kept() { # line answer label
  local command=${1%% *} id
  case $command in
    login)
      id=$(grep -o '"id":[0-9]*' <<< "$2" | head -n 1 | cut -d: -f2)
      [ "$(account_of "$run")" = "$id" ] ||
        problems+=("$3: $command answered, the next start holds $(account_of "$run")")
      ;;
    logout)
      [ "$(account_of "$run")" = signed-out ] ||
        problems+=("$3: logout answered, the next start holds account $(account_of "$run")")
      ;;
    import_doc)
      id=$(doc_id <<< "$2")
      grep -q "\"id\":\"$id\"" <<< "$listed" || problems+=("$3: an import answered, not listed next")
      ;;
    rename_doc)
      id=$(doc_id <<< "$2")
      grep -q "\"id\":\"$id\",\"remoteId\":[^,]*,\"title\":\"Renamed\"" <<< "$listed" ||
        problems+=("$3: a rename answered, not there next")
      ;;
    delete_doc)
      ! grep -q "\"id\":\"$gone\"" <<< "$listed" ||
        problems+=("$3: a deletion answered, the document listed next")
      ;;
    set_settings)
      [ "$(server_of "$run")" = "$new_server" ] && [ "$(account_of "$run")" = signed-out ] ||
        problems+=("$3: a server change answered, next $(server_of "$run") $(account_of "$run")")
      ;;
  esac
}

# Each call of `lines` on a copy of `base` failing in turn; `after` are the lines the next start
# runs before it lists the library.
sweep() { # label base
  local label=$1 base=$2 paths=() pflags=() call n count rc out i answers injected=0 runs=0 p
  rm -rf "$run" && cp -a "$base" "$run"
  printf '%s\n' "${lines[@]}" > "$work/lines"
  strace -f -y -qq -o "$work/counted" -e trace="$calls" "$invoke" --data-dir "$run" - \
    < "$work/lines" > /dev/null 2>&1 || true
  mapfile -t paths < <(grep -oE "[\"<]$run(/[^\"<> ]*)?[\">]" "$work/counted" | tr -d '"<>' | sort -u)
  for p in "${paths[@]}"; do pflags+=(-P "$p"); done
  # Each call's number of the folder's calls in the thread that made most.
  while read -r call count; do
    for ((n = 1; n <= count; n++)); do
      rm -rf "$run" && cp -a "$base" "$run"
      # In a shell of its own, which reports an end by a signal to /dev/null.
      (
        rc=0
        strace -f -qq -o "$work/trace" "${pflags[@]}" -e trace="$call" \
          -e inject="$call":error=EIO:when="$n" "$invoke" --data-dir "$run" - \
          < "$work/lines" > "$work/out" 2> "$work/err" || rc=$?
        echo $rc > "$work/rc"
      ) 2> /dev/null
      rc=$(cat "$work/rc")
      runs=$((runs + 1))
      grep -q INJECTED "$work/trace" || continue
      injected=$((injected + 1))
      local at="$label, $call #$n failing"
      if ((rc >= 128)) || grep -q 'killed by' "$work/trace"; then
        problems+=("$at: ended by a signal ($(grep -o 'killed by SIG[A-Z]*' "$work/trace" | head -n 1))")
        continue
      fi
      mapfile -t answers < "$work/out"
      if ((${#answers[@]} == 0)); then
        grep -q "$eio" "$work/err" || problems+=("$at: the start answered $(head -c 200 "$work/err")")
      elif ((${#answers[@]} != ${#lines[@]})); then
        problems+=("$at: ${#answers[@]} answers to ${#lines[@]} commands")
      else
        for i in "${!answers[@]}"; do
          [[ ${answers[i]} != error:* || ${answers[i]} == *"$eio"* ]] ||
            problems+=("$at: ${lines[i]%% *} answered ${answers[i]:0:200}")
        done
      fi
      next_start "$at"
      [ -n "$listed" ] || continue
      for p in "${must_list[@]}"; do
        grep -q "\"id\":\"$p\"" <<< "$listed" || problems+=("$at: $p is not listed next")
      done
      for i in "${!answers[@]}"; do
        [[ ${answers[i]} == error:* ]] || success_kept "${lines[i]}" "${answers[i]}" "$at"
      done
    done
  done < <(grep "$run" "$work/counted" | sed -n 's/^\([0-9]*\) *\([a-z0-9]*\)(.*/\2 \1/p' |
    sort | uniq -c | sort -k2,2 -k1,1nr | awk '!seen[$2]++ { print $2, $1 }')
  ((injected > 0)) || problems+=("$label: no call failed")
  echo "$name: $label: $injected of $runs runs failed a call"
}

after=()
must_list=()
new_server=http://127.0.0.2:9

lines=("list_docs")
sweep "the start, signed in" "$signed_in"

lines=("login $(account_json first)" "$(import_line a)")
sweep "a sign-in, then an import" "$signed_out"

lines=("logout" "$(import_line b)")
sweep "a sign-out, then an import" "$signed_in"

lines=("login $(account_json second)" "$(import_line c)")
sweep "a switch of account, then an import" "$signed_in"

lines=("set_settings $(with_server "$new_server")" "$(import_line d)")
sweep "a change of server, then an import" "$signed_in"

lines=("rename_doc {\"docId\":\"$kept\",\"title\":\"Renamed\"}" "delete_doc {\"docId\":\"$gone\",\"alsoRemote\":false}")
sweep "a rename and a deletion" "$signed_out"

# The start that completes the move of the single library, then the sign-in that finds it.
lines=("list_docs")
after=("login $(account_json first)")
must_list=("${old[@]}")
sweep "the start after a half-done move" "$upgrade"

if ((${#problems[@]} > 0)); then
  printf "$name: %s\n" "${problems[@]}" | head -n 60
  echo "$name: ${#problems[@]} problems"
  exit 1
fi
echo "$name: passed"
