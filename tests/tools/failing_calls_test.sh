#!/usr/bin/env bash
# Each file-system call that a start or a set of writing commands makes in the data folder fails
# in turn: every open, listing (the open of a folder; of the reads of its entries, the first and
# the one that finds the end, where the system reads a small folder), read, write, fsync, rename,
# link and unlink on a path under the folder, the import's staging folders (whose names change
# from run to run) among them. A small preload library places the failure on the n-th call of a
# kind under the folder (ZELT_FAULTS, see failing_calls_preload.c), counting the calls of all
# threads together. Each call fails with EIO; a listing also with ENOMEM, its opening with EMFILE
# too. Only what holds for every call is checked:
# - no process ends by a signal;
# - each command gets an answer, its success or the system's message, or the start ends with the
#   system's message;
# - the next start, without the error, reads everything: it starts, lists the library and opens
#   each document listed; no library promises audio that the cache lacks;
# - a success is not taken back: what a command answered as done is there at the next start, and
#   a library listed as done is whole;
# - the records of an earlier version's single library are kept: a later sign-in to the account
#   lists them as they were, or they wait unmoved for a switch to take them;
# - a sign-in that failed is no lasting refusal: the same sign-in again in that process succeeds
#   and lists those records.
# One run of each set counts its calls; then each call fails once, each time on a fresh copy,
# with the set run by one process (a few runs side by side, each in a folder of its own). Calls
# the C library makes inside itself (fopen's own open) are not seen.
#   failing_calls_test.sh INVOKE SERVICE PRELOAD [SET...]
# sweeps the sets named (all without a name; ctest runs one test per set). A sweep's time grows
# with its calls: only a hang of one run is cut short (hang_guard.sh).
set -euo pipefail
invoke=$1
service=$2
preload=$3
shift 3
chosen=("$@")
# Without links in its name: the preload compares the paths of open descriptors, which the
# system gives resolved.
work=$(realpath "$(mktemp -d)")
name="failing calls"
source "$(dirname "$0")/traced_runs.sh"
source "$(dirname "$0")/hang_guard.sh"
trap 'echo "$name: failed at line $LINENO"' ERR
need_strace
start_service "$service" --auto-confirm

problems=()
# The errors each kind of call fails with, and the message each answers.
declare -A errors_of=([opendir]="EIO EMFILE ENOMEM" [readdir]="EIO ENOMEM")
declare -A message_of=([EIO]="Input/output error" [EMFILE]="Too many open files"
  [ENOMEM]="Cannot allocate memory" [ENOSPC]="No space left on device")
# Runs side by side, each in a folder of its own ($slot, with the data directory $run in it).
slots=$(nproc)
((slots <= 4)) || slots=4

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
mine=$("$invoke" --data-dir "$signed_in" import_doc "$(doc mine)" | doc_id)
[ -n "$mine" ] || fail "set-up: no document of the account"

# The same account's library as an earlier version named it (by the user id alone), and with its
# index damaged.
keyed=$(cd "$signed_in" && echo index-*-1.json)
keyed=${keyed#index-} && keyed=${keyed%.json}
unkeyed=$work/unkeyed
cp -a "$signed_in" "$unkeyed"
mv "$unkeyed/index-$keyed.json" "$unkeyed/index-1.json"
mv "$unkeyed/index-$keyed.prev.json" "$unkeyed/index-1.prev.json"
mv "$unkeyed/docs/$keyed" "$unkeyed/docs/1"
damaged=$work/damaged
cp -a "$signed_in" "$damaged"
printf '{"docs": [{"id": ' > "$damaged/index-$keyed.json"

# The single library of earlier versions ("index.json", the files loose in "docs"); and the same
# whose move into the account a first sign-in killed at its second rename left half done.
single=$work/single
"$invoke" --data-dir "$single" set_settings "$(with_server "$url")" > /dev/null
old=()
for n in 1 2 3; do
  old+=("$("$invoke" --data-dir "$single" import_doc "$(doc "old-$n")" | doc_id)")
  "$invoke" --data-dir "$single" save_progress \
    "{\"docId\":\"${old[-1]}\",\"chunk\":1,\"sec\":2.5}" > /dev/null
done
# Their records as the list shows them, with the places reached, which the documents' own files
# would not give back.
mapfile -t old_records < <("$invoke" --data-dir "$single" list_docs |
  grep -o '"id":"[^"]*","remoteId":null,"title":"old-[0-9]"[^}]*"progressSec":2.5')
((${#old_records[@]} == 3)) || fail "set-up: no records of the single library"
mv "$single/index-0.json" "$single/index.json"
rm -f "$single/index-0.prev.json"
mv "$single"/docs/0/* "$single/docs/"
rmdir "$single/docs/0"
# The same with the session of an earlier version that was signed in to the account: the
# account's library is the one open, without an index file yet.
single_signed_in=$work/single-signed-in
cp -a "$single" "$single_signed_in"
cp "$signed_in/session.json" "$single_signed_in/"
upgrade=$work/upgrade
cp -a "$single" "$upgrade"
killed_at "$upgrade" rename 2 login "$(account_json first)" || fail "set-up: the sign-in was not killed"

# A cache with audio that the signed-in library and the signed-out one both count on.
audio=$work/audio
cp -a "$signed_in" "$audio"
sed -i 's/"audioReady": false/"audioReady": true/' "$audio"/index-0.json "$audio"/index-*-1.json
mkdir -p "$audio/audio"
printf 'OggS' > "$audio/audio/0123.ogg"
[ "$(grep -l '"audioReady": true' "$audio"/index-*.json | wc -l)" = 2 ] || fail "set-up: no audio flags"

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
    "$invoke" --data-dir "$run" - 2> "$slot/next-err" || true)
  listed=${out[${#after[@]}]:-}
  if [[ $listed != '['* ]]; then
    problems+=("$1: the next start answered ${out[*]:0:2} $(head -c 200 "$slot/next-err")")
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

# The libraries whose index promises audio (a document's audioReady) that the cache lacks.
audio_promised() {
  [ -z "$(ls -A "$run/audio" 2> /dev/null)" ] || return 0
  grep -l '"audioReady": true' "$run"/index*.json 2> /dev/null | grep -v '\.prev\.json$' |
    sed "s#^$run/##" || true
}

# Whether the answer `2` to the line `1` (answered as done) holds at the next start: the session
# and the server as its files held them (`found`, before the next start's own lines), the library
# as it listed it.
success_kept() { # line answer label
  local command=${1%% *} id
  case $command in
    login)
      id=$(grep -o '"id":[0-9]*' <<< "$2" | head -n 1 | cut -d: -f2)
      [ "${found[0]}" = "$id" ] || problems+=("$3: $command answered, the next start holds ${found[0]}")
      ;;
    logout)
      [ "${found[0]}" = signed-out ] ||
        problems+=("$3: logout answered, the next start holds account ${found[0]}")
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
    list_docs)
      for id in "${in_list[@]}"; do
        grep -q "\"id\":\"$id\"" <<< "$2" || problems+=("$3: the library was listed without $id")
      done
      ;;
    set_settings)
      [ "${found[1]}" = "$new_server" ] && [ "${found[0]}" = signed-out ] ||
        problems+=("$3: a server change answered, next ${found[1]} ${found[0]}")
      ;;
    delete_local_audio)
      [ -z "$(ls -A "$run/audio" 2> /dev/null)" ] ||
        problems+=("$3: the audio was answered removed and is there")
      ;;
  esac
}

# The lines on a fresh copy of `base` in $run, with the faults `2` (lines of "KIND N ERRNO
# PREFIX") and the standing ones; sets rc.
run_faults() { # base faults
  rm -rf "$run" "$slot/log" && cp -a "$1" "$run"
  local faults=$2
  [ -z "$standing" ] || faults+=$'\n'"$standing $run/$standing_path"
  # In a shell of its own, which reports an end by a signal to /dev/null.
  (
    rc=0
    ZELT_FAULTS=$faults ZELT_FAULT_LOG=$slot/log LD_PRELOAD=$preload \
      "$invoke" --data-dir "$run" - < "$work/lines" > "$slot/out" 2> "$slot/err" || rc=$?
    echo $rc > "$slot/rc"
  ) 2> /dev/null
  rc=$(cat "$slot/rc")
}

# One run with the call `kind` #n failing with `error`, and its checks; problems go to
# $slot/problems, one a line.
check_point() { # base kind n error
  local base=$1 kind=$2 n=$3 error=$4 message answers i p at found=() problems=() listed relisted
  local failed_path
  message=${message_of[$error]}
  run_faults "$base" "$kind $n $error $run"
  echo run >> "$slot/runs"
  grep -q '^failed ' "$slot/log" 2> /dev/null || return 0
  echo injected >> "$slot/runs"
  failed_path=$(sed -n "s#^failed $kind $n $run/\{0,1\}##p" "$slot/log")
  at="$label, $kind #$n failing with $error ($failed_path)"
  if ((rc >= 128)); then
    problems+=("$at: ended by a signal ($((rc - 128)))")
  else
    mapfile -t answers < "$slot/out"
    if ((${#answers[@]} == 0)); then
      grep -q "$message" "$slot/err" || problems+=("$at: the start answered $(head -c 200 "$slot/err")")
    elif ((${#answers[@]} != ${#lines[@]})); then
      problems+=("$at: ${#answers[@]} answers to ${#lines[@]} commands")
    else
      for i in "${!answers[@]}"; do
        [[ ${answers[i]} != error:* || ${answers[i]} == *"$message"* ||
          (-n $standing && ${answers[i]} == *"$standing_message"*) ]] ||
          problems+=("$at: ${lines[i]%% *} answered ${answers[i]:0:200}")
      done
      # The sign-in made again after it failed signs in, and the list after it holds the records.
      if ((retried)) && [[ ${answers[0]} == error:* ]]; then
        [[ $kind != read || $failed_path != "index-$keyed.json" ]] || echo read-back >> "$slot/runs"
        [[ ${answers[1]} != error:* ]] ||
          problems+=("$at: the sign-in again answered ${answers[1]:0:200}")
        for p in "${must_keep[@]}"; do
          grep -qF "$p" <<< "${answers[2]}" ||
            problems+=("$at: the record $p is not listed after the sign-in again")
        done
      fi
    fi
    found=("$(account_of "$run")" "$(server_of "$run")")
    for p in $(audio_promised); do problems+=("$at: $p promises audio that is gone"); done
    next_start "$at"
    if [ -n "$listed" ]; then
      for p in "${must_list[@]}"; do
        grep -q "\"id\":\"$p\"" <<< "$listed" || problems+=("$at: $p is not listed next")
      done
      # The records kept: a later sign-in to the first account lists them, or the single library
      # waits unmoved, whole, for a later switch to take it.
      if ((${#must_keep[@]} > 0)) && [ ! -f "$run/index.json" ]; then
        relisted=$(printf '%s\n' "login $(account_json first)" list_docs |
          "$invoke" --data-dir "$run" - 2> /dev/null | tail -n 1)
        for p in "${must_keep[@]}"; do
          grep -qF "$p" <<< "$relisted" || problems+=("$at: the record $p is not listed after")
        done
      fi
      for i in "${!answers[@]}"; do
        [[ ${answers[i]} == error:* ]] || success_kept "${lines[i]}" "${answers[i]}" "$at"
      done
    fi
  fi
  ((${#problems[@]} == 0)) || printf '%s\n' "${problems[@]}" >> "$slot/problems"
}

# Each call of `lines` on a copy of `base` failing in turn; `after` are the lines the next start
# runs before it lists the library, `must_list` the documents it lists, `must_keep` records that
# a later sign-in to the first account lists as they are (fragments of its list), `in_list` those
# that a list_docs answered must hold, `standing` a fault ("KIND N ERRNO") on `standing_path`
# made in every run; with `retried`, the lines are a sign-in, the same again and a list_docs. Only
# the sets chosen on the command line (all when none is) are swept.
sweep() { # set label base
  local set=$1 label=$2 base=$3 points=() workers=() kind n error w slot run
  ((${#chosen[@]} == 0)) || [[ " ${chosen[*]} " == *" $set "* ]] || return 0
  swept+=("$set")
  printf '%s\n' "${lines[@]}" > "$work/lines"
  rm -rf "$work"/slot-*
  slot=$work/slot-0 run=$work/slot-0/run
  mkdir -p "$slot"
  run_faults "$base" "* 0 EIO $run"
  # "KIND N" for each call counted; of a listing's reads, the first and the one that found the
  # end, where the system reads a small folder.
  mapfile -t points < <(awk -F'\t' '
    $1 == "end" { print "readdir", n; next }
    $1 == "readdir" { n++; if ($3 == "first") print "readdir", n; next }
    { print $1, ++count[$1] }' "$slot/log" | sort -u -k1,1 -k2,2n)
  for ((w = 0; w < slots; w++)); do
    (
      slot=$work/slot-$w run=$work/slot-$w/run
      mkdir -p "$slot"
      touch "$slot/runs" "$slot/problems"
      for ((i = w; i < ${#points[@]}; i += slots)); do
        read -r kind n <<< "${points[i]}"
        for error in ${errors_of[$kind]:-EIO}; do check_point "$base" "$kind" "$n" "$error"; done
      done
    ) &
    workers+=($!)
  done
  wait "${workers[@]}"
  mapfile -t -O "${#problems[@]}" problems < <(cat "$work"/slot-*/problems)
  ((injected = $(cat "$work"/slot-*/runs | grep -c injected))) || true
  ((injected > 0)) || problems+=("$label: no call failed")
  echo "$name: $label: $injected of $(cat "$work"/slot-*/runs | grep -c run) runs failed a call"
}

after=()
must_list=()
must_keep=()
in_list=()
standing=""
retried=0
new_server=http://127.0.0.2:9
swept=()

# A library listed as done is whole.
lines=("list_docs")
in_list=("$mine")
sweep start-signed-in "the start, signed in" "$signed_in"
sweep start-adopting "the start that adopts a library named by the user id" "$unkeyed"
sweep start-damaged-index "the start with a damaged index" "$damaged"
in_list=()

lines=("login $(account_json first)" "$(import_line a)")
sweep sign-in-import "a sign-in, then an import" "$signed_out"

lines=("logout" "$(import_line b)")
sweep sign-out-import "a sign-out, then an import" "$signed_in"

lines=("login $(account_json second)" "$(import_line c)")
sweep switch-import "a switch of account, then an import" "$signed_in"

lines=("set_settings $(with_server "$new_server")" "$(import_line d)")
sweep server-change-import "a change of server, then an import" "$signed_in"

lines=("rename_doc {\"docId\":\"$kept\",\"title\":\"Renamed\"}" "delete_doc {\"docId\":\"$gone\",\"alsoRemote\":false}")
sweep rename-delete "a rename and a deletion" "$signed_out"

# A deletion whose index cannot be written (a full disk) puts the document's files back.
lines=("delete_doc {\"docId\":\"$gone\",\"alsoRemote\":false}")
standing="write 1 ENOSPC" standing_path=index-0.json.tmp standing_message=${message_of[ENOSPC]}
must_list=("$gone")
sweep delete-unwritable-index "a deletion whose index cannot be written" "$signed_out"
standing=""
must_list=()

# A clear of the audio cache takes the flags of every library, this one's and the others'.
lines=("delete_local_audio")
sweep clear-audio "a clear of the audio cache" "$audio"

# The first sign-in on the single-library layout moves it into the account; a next start signed
# in finds every document of it.
lines=("login $(account_json first)")
after=("login $(account_json first)")
must_list=("${old[@]}")
must_keep=("${old_records[@]}")
sweep single-first-sign-in "a first sign-in on the single-library layout" "$single"

# The start that completes the move of the single library, then the sign-in that finds it.
lines=("list_docs")
sweep single-half-moved "the start after a half-done move" "$upgrade"

# A sign-in to the account already open moves the single library into the library in memory:
# the saves after it, whatever the move answered, keep every record of it.
lines=("login $(account_json first)" "$(import_line e)" "$(import_line f)")
after=()
must_list=()
sweep single-open-sign-in "a sign-in to the open account on the single-library layout" "$single_signed_in"

# That sign-in failed, its read-back of the moved index among its calls: memory holds the older
# copy of the library and the moved index waits unread. The same sign-in again in that process
# reads the moved index (the account is the one in memory, yet memory never read it) and lists
# the single library's records, titles and places reached.
lines=("login $(account_json first)" "login $(account_json first)" list_docs)
must_keep=("${old_records[@]}")
retried=1
label="a failed sign-in to the open account on the single-library layout, then the same again"
sweep single-open-sign-in-again "$label" "$single_signed_in"
retried=0
if [[ " ${swept[*]} " == *" single-open-sign-in-again "* ]] &&
  ! grep -q read-back "$work"/slot-*/runs; then
  problems+=("$label: no run failed the sign-in at its read of the moved index")
fi

((${#swept[@]} > 0)) || fail "$name: no set named ${chosen[*]}"
if ((${#problems[@]} > 0)); then
  printf "$name: %s\n" "${problems[@]}" | head -n 60
  echo "$name: ${#problems[@]} problems"
  exit 1
fi
echo "$name: passed"
