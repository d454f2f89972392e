#!/usr/bin/env bash
# A state file that the system fails to open once (EIO, EMFILE, ENOMEM, placed by strace on the
# n-th open of that one file, for every n the command makes), or to read once (EIO, ENOMEM,
# EACCES on its n-th read, whatever byte that read begins at), is no damaged file: the start or
# the command fails with the system's message, or goes on with the file as it is, never ends by
# a signal, and nothing is set aside, replaced by defaults or rebuilt from the previous copy. The
# same for a document's content, the record of the installed web-UI bundle, and the previous copy
# of the index where the start takes a document back from the folder. A change of server that
# could not read the session changes nothing: the files never pair the new server with the old
# account. The speech rules' records that a first use could not read are read again at the next.
set -euo pipefail
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}
source "$(dirname "$0")/strace_faults.sh"
source "$(dirname "$0")/hang_guard.sh"
need_strace "read errors at start"

# Account 7 signed in (offline: the session holds no token) on old_url, its one document read up
# to chunk 21, the previous copy of its index at chunk 7.
base=$work/base
old_url=http://127.0.0.1:9
new_url=http://127.0.0.2:9
settings=$("$invoke" --data-dir "$base" get_settings)
with_server() {
  printf '{"settings":%s}' "$(sed "s#\"serverUrl\":\"[^\"]*\"#\"serverUrl\":\"$1\"#" <<< "$settings")"
}
"$invoke" --data-dir "$base" set_settings "$(with_server "$old_url")" > /dev/null
for n in $(seq 60); do printf 'Sentence number %s stands alone in its paragraph.\n\n' "$n"; done \
  > "$work/book.txt"
out=$("$invoke" --data-dir "$base" import_doc \
  "{\"path\":\"$work/book.txt\",\"categoryId\":null,\"upload\":false}")
id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' <<< "$out")
[ -n "$id" ] || fail "set-up: $out"
for chunk in 7 21; do
  "$invoke" --data-dir "$base" save_progress \
    "{\"docId\":\"$id\",\"chunk\":$chunk,\"sec\":0}" > /dev/null
done
# Made an earlier version's library of account 7, which the next start adopts for old_url.
mv "$base/index-0.json" "$base/index-7.json"
mv "$base/index-0.prev.json" "$base/index-7.prev.json"
mv "$base/docs/0" "$base/docs/7"
printf '{"token": null, "user": {"id": 7}}\n' > "$base/session.json"
"$invoke" --data-dir "$base" get_settings > /dev/null
index=$(cd "$base" && echo index-*-7.json)
[ -f "$base/$index" ] || fail "set-up: no index of account 7"
grep -q '"progressChunk": 21' "$base/$index" || fail "set-up: $(cat "$base/$index")"
grep -q '"progressChunk": 7' "$base/${index%.json}.prev.json" || fail "set-up: no previous copy"

# The server named and whether the session holds account 7.
server_and_account() {
  local server account=signed-out
  server=$(sed -n 's/.*"serverUrl": "\([^"]*\)".*/\1/p' "$1/settings.json")
  grep -q '"id": 7' "$1/session.json" 2> /dev/null && account=account-7
  echo "$server $account"
}
[ "$(server_and_account "$base")" = "$old_url account-7" ] || fail "set-up: $(server_and_account "$base")"

# A web-UI bundle recorded for old_url: the start's sweep reads its record.
mkdir -p "$base/webui/9.9.9"
printf '<!doctype html>\n' > "$base/webui/9.9.9/index.html"
printf '{"version": "9.9.9", "sha256": "00", "origin": "%s"}\n' "$old_url" > "$base/webui/webui.json"

# How many times `command...` makes `call` (openat, read) on `file` on a copy of the base.
calls_on() {
  local call=$1 file=$2
  shift 2
  rm -rf "$work/traced"
  cp -a "$base" "$work/traced"
  strace -f -qq -o "$work/trace" -P "$work/traced/$file" -e trace="$call" \
    "$invoke" --data-dir "$work/traced" "$@" > /dev/null 2>&1 || true
  grep -c "^[0-9 ]*$call(" "$work/trace" || true
}

problems=()
runs=0 failed_runs=0
# call file error message after command...: each `call` (openat, read) on `file` by the command
# fails once with `error`; `after` is the state a run that went on leaves ("same", or that of the
# server change), "may-go-on" where every run may go on (a reader that can do without the file).
check_case() {
  local call=$1 file=$2 error=$3 message=$4 after=$5 count n copy status label state
  shift 5
  count=$(calls_on "$call" "$file" "$@")
  ((count > 0)) || problems+=("$file: $1 never makes $call on it")
  local failed=0
  for ((n = 1; n <= count; n++)); do
    label="$file $error at $call #$n of $1"
    copy=$work/copy
    rm -rf "$copy"
    cp -a "$base" "$copy"
    status=0
    strace -f -qq -o /dev/null -P "$copy/$file" -e trace="$call" \
      -e inject="$call":error="$error":when="$n" \
      "$invoke" --data-dir "$copy" "$@" > /dev/null 2> "$work/err" || status=$?
    runs=$((runs + 1))
    ((status < 128)) || problems+=("$label: ended by a signal: $(tail -n 2 "$work/err")")
    if ((status != 0)); then
      failed=$((failed + 1))
      grep -q "$message" "$work/err" || problems+=("$label: failed with $(cat "$work/err")")
    fi
    [ -z "$(cd "$copy" && find . -name '*.bad*')" ] ||
      problems+=("$label: set aside $(cd "$copy" && find . -name '*.bad*')")
    [ -f "$copy/webui/9.9.9/index.html" ] || problems+=("$label: the recorded bundle went")
    state=$(server_and_account "$copy")
    if [ "$state" != "$old_url account-7" ] && { [ "$after" = same ] || [ "$after" = may-go-on ] ||
  [ "$state" != "$after" ]; }; then
      problems+=("$label: left $state")
    fi
    grep -q '"progressChunk": 21' "$copy/$index" 2> /dev/null ||
      problems+=("$label: the index holds $(grep -o '"progressChunk": [0-9]*' "$copy/$index" 2> /dev/null)")
    # The next start reads every file as it was.
    "$invoke" --data-dir "$copy" list_docs > "$work/docs" 2> /dev/null ||
      problems+=("$label: the next start failed")
  done
  failed_runs=$((failed_runs + failed))
  ((failed > 0)) || [ "$after" = may-go-on ] || problems+=("$file $error: no $call's failure failed $1")
}

for error in "EIO Input/output error" "EMFILE Too many open files" "ENOMEM Cannot allocate memory"; do
  read -r code message <<< "$error"
  check_case openat settings.json "$code" "$message" same get_settings
  check_case openat "$index" "$code" "$message" same list_docs
  check_case openat session.json "$code" "$message" "$new_url signed-out" \
    set_settings "$(with_server "$new_url")"
done
content=docs/${index:6:-5}/$id.json
for error in "EIO Input/output error" "ENOMEM Cannot allocate memory" "EACCES Permission denied"; do
  read -r code message <<< "$error"
  check_case read settings.json "$code" "$message" same get_settings
  check_case read "$index" "$code" "$message" same list_docs
  check_case read session.json "$code" "$message" "$new_url signed-out" \
    set_settings "$(with_server "$new_url")"
  check_case read "$content" "$code" "$message" same get_doc "{\"docId\":\"$id\"}"
  check_case read webui/webui.json "$code" "$message" may-go-on get_settings
done

# The same library with the files of a document that its index does not name (another import's,
# in its folder): the start takes it back, and reads the previous copy for its record.
stray=$("$invoke" --data-dir "$work/stray" import_doc \
  "{\"path\":\"$work/book.txt\",\"categoryId\":null,\"upload\":false}" |
  sed -n 's/.*"id":"\([^"]*\)".*/\1/p')
if [ -z "$stray" ] || [ "$stray" = "$id" ]; then fail "set-up: no stray document"; fi
cp -a "$base" "$work/unlisted"
cp "$work/stray/docs/0/$stray".* "$work/unlisted/$(dirname "$content")/"
base=$work/unlisted
for error in "EIO Input/output error" "EMFILE Too many open files" "ENOMEM Cannot allocate memory"; do
  read -r code message <<< "$error"
  check_case openat "${index%.json}.prev.json" "$code" "$message" same list_docs
done
for error in "EIO Input/output error" "ENOMEM Cannot allocate memory" "EACCES Permission denied"; do
  read -r code message <<< "$error"
  check_case read "${index%.json}.prev.json" "$code" "$message" same list_docs
done
echo "read errors at start: $runs runs with one open or read failed, $failed_runs failed with" \
  "the message"

# The speech rules' records, whose first read in a run fails: the next use in that run reads the
# file again and finds them, where taken for read the empty set would stand for the rest of the
# run (and a sync would write the service's set over records never read).
rules=$work/rules
mkdir -p "$rules"
printf '{"rev": "r1", "artifacts": [{"slug": "ie", "pattern": "i[.]e[.]", "replacement": "that is"}]}\n' \
  > "$rules/artifacts.json"
# strace counts calls for its `when` per thread: where the second command ran on a thread of its
# own, its first call failed too, and the run is made again (the failure was not one).
for error in openat:EIO openat:EMFILE read:EIO read:ENOMEM read:EACCES; do
  for attempt in $(seq 20); do
    rm -rf "$work/copy"
    cp -a "$rules" "$work/copy"
    answers=$(printf 'artifacts_list\nartifacts_list\n' |
      strace -f -qq -o "$work/trace" -P "$work/copy/artifacts.json" -e trace="${error%%:*}" \
        -e inject="${error%%:*}":error="${error#*:}":when=1 "$invoke" --data-dir "$work/copy" - \
        2> "$work/err" || true)
    (($(grep -c 'INJECTED' "$work/trace" || true) == 1)) && break
  done
  (($(grep -c 'INJECTED' "$work/trace" || true) == 1)) ||
    problems+=("artifacts.json $error: 20 runs failed more than the first call")
  [[ $(tail -n 1 <<< "$answers") == *'"slug":"ie"'* ]] ||
    problems+=("artifacts.json $error at the first: answered ${answers//$'\n'/ | } $(cat "$work/err")")
done

if ((${#problems[@]} > 0)); then
  printf 'read errors at start: %s\n' "${problems[@]}"
  exit 1
fi
echo "read errors at start: passed"
