#!/usr/bin/env bash
# A state file that the system fails to open once (EIO, EMFILE, ENOMEM, placed by strace on the
# n-th open of that one file, for every n the command makes) is no damaged file: the start or the
# command fails with the system's message, or goes on with the file as it is, and nothing is set
# aside, replaced by defaults or rebuilt from the previous copy. A change of server that could not
# read the session changes nothing: the files never pair the new server with the old account.
set -euo pipefail
invoke=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}
source "$(dirname "$0")/strace_faults.sh"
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

# How many times `command...` opens `file` on a copy of the base.
opens() {
  local file=$1
  shift
  rm -rf "$work/traced"
  cp -a "$base" "$work/traced"
  strace -f -qq -o "$work/trace" -P "$work/traced/$file" -e trace=openat \
    "$invoke" --data-dir "$work/traced" "$@" > /dev/null 2>&1 || true
  grep -c 'openat(' "$work/trace" || true
}

problems=()
runs=0 failed_runs=0
# file error message after command...: each open of `file` by the command fails once with
# `error`; `after` is the state a run that went on leaves ("same", or that of the server change).
check_case() {
  local file=$1 error=$2 message=$3 after=$4 count n copy status label state
  shift 4
  count=$(opens "$file" "$@")
  ((count > 0)) || problems+=("$file: $1 never opens it")
  local failed=0
  for ((n = 1; n <= count; n++)); do
    label="$file $error at open #$n of $1"
    copy=$work/copy
    rm -rf "$copy"
    cp -a "$base" "$copy"
    status=0
    strace -f -qq -o /dev/null -P "$copy/$file" -e trace=openat \
      -e inject=openat:error="$error":when="$n" \
      "$invoke" --data-dir "$copy" "$@" > /dev/null 2> "$work/err" || status=$?
    runs=$((runs + 1))
    if ((status != 0)); then
      failed=$((failed + 1))
      grep -q "$message" "$work/err" || problems+=("$label: failed with $(cat "$work/err")")
    fi
    [ -z "$(cd "$copy" && find . -name '*.bad*')" ] ||
      problems+=("$label: set aside $(cd "$copy" && find . -name '*.bad*')")
    state=$(server_and_account "$copy")
    if [ "$state" != "$old_url account-7" ] && { [ "$after" = same ] || [ "$state" != "$after" ]; }; then
      problems+=("$label: left $state")
    fi
    grep -q '"progressChunk": 21' "$copy/$index" 2> /dev/null ||
      problems+=("$label: the index holds $(grep -o '"progressChunk": [0-9]*' "$copy/$index" 2> /dev/null)")
    # The next start reads every file as it was.
    "$invoke" --data-dir "$copy" list_docs > "$work/docs" 2> /dev/null ||
      problems+=("$label: the next start failed")
  done
  failed_runs=$((failed_runs + failed))
  ((failed > 0)) || problems+=("$file $error: no open's failure failed $1")
}

for error in "EIO Input/output error" "EMFILE Too many open files" "ENOMEM Cannot allocate memory"; do
  read -r code message <<< "$error"
  check_case settings.json "$code" "$message" same get_settings
  check_case "$index" "$code" "$message" same list_docs
  check_case session.json "$code" "$message" "$new_url signed-out" \
    set_settings "$(with_server "$new_url")"
done
echo "read errors at start: $runs runs with one open failed, $failed_runs failed with the message"

if ((${#problems[@]} > 0)); then
  printf 'read errors at start: %s\n' "${problems[@]}"
  exit 1
fi
echo "read errors at start: passed"
