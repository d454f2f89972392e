#!/usr/bin/env bash
# Each command answers what it stored, and after the next start a document's entry agrees with
# its content. strace places every failure on the system call itself, never by time:
# - the last write of the index failing with ENOSPC under an import with upload, a reprocess and
#   a document's audio run: the answer says what the files hold after the next start;
# - a reprocess killed at each rename, link, unlink, fsync, mkdir and rmdir it makes: after the
#   next start the entry's chunk count is its content's, the reading position is kept with the
#   old content and back at the start with the new, and nothing of the reprocess is left beside
#   the documents.
set -euo pipefail
invoke=$1
service=$2
work=$(mktemp -d)
name="stored answers"
source "$(dirname "$0")/traced_runs.sh"
source "$(dirname "$0")/hang_guard.sh"
need_strace

start_service "$service" --auto-confirm

login='login {"email":"reader@example.org","password":"long enough secret"}'
# One process: sign in, then the lines given; answers one line each.
session() {
  local dir=$1
  shift
  { echo "$login"; printf '%s\n' "$@"; } | "$invoke" --data-dir "$dir" - 2> /dev/null
}
import() { printf 'import_doc {"path":"%s","categoryId":null,"upload":%s}' "$1" "$2"; }
field() { sed -n "s/.*\"$1\":\\([^,}]*\\).*/\\1/p" <<< "$2" | head -n 1; }

# Thirty paragraphs of three sentences: one chunk each when chunks are long, three when short.
awk 'BEGIN { for (p = 0; p < 30; p++) printf "%s %d %s %s %s\n\n", "The keeper lit lamp", p,
  "at dusk and waited by the door.", "The boat came in late with the tide behind it.",
  "Nobody in the house slept until it was morning." }' > "$work/book.txt"
base=$work/base
"$invoke" --data-dir "$base" set_settings "{\"settings\":{\"serverUrl\":\"$url\"}}" > /dev/null
"$invoke" --data-dir "$base" register \
  '{"email":"reader@example.org","password":"long enough secret","name":"R"}' > /dev/null
mapfile -t out < <(session "$base" "$(import "$work/book.txt" false)")
uid=$(sed 's/.*"user":{[^}]*"id":\([0-9]*\).*/\1/' <<< "${out[0]}")
id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' <<< "${out[1]:-}")
index=$(ls "$base"/index-*-"$uid".json 2> /dev/null | head -n 1)
[ -n "$id" ] && [ -n "$index" ] || fail "set-up: ${out[*]}"
name=${index##*/}
docs=docs/${name#index-}
docs=${docs%.json}
session "$base" "save_progress {\"docId\":\"$id\",\"chunk\":7,\"sec\":1.5}" > /dev/null
short_chunks=$("$invoke" --data-dir "$base" get_settings | sed 's/"maxChunkLen":[0-9]*/"maxChunkLen":80/')
"$invoke" --data-dir "$base" set_settings "{\"settings\":$short_chunks}" > /dev/null

# The entry of the document in `dir`'s index: its chunk count and reading position.
entry_of() {
  local json
  json=$(tr -d ' \n' < "$1/$name")
  json=${json#*\"id\":\"$id\"}
  echo "$(field nChunks "$json") $(field progressChunk "$json")"
}
chunks_of() { grep -c '"i": ' "$1/$docs/$id.json" || true; }
old_chunks=$(chunks_of "$base")
read -r listed position < <(entry_of "$base")
[ "$listed" = "$old_chunks" ] && [ "$position" = 7 ] || fail "set-up: $listed chunks at $position"
cp -a "$base" "$work/whole"
reply=$(session "$work/whole" "reprocess_doc {\"docId\":\"$id\"}" | sed -n 2p)
[[ $reply != error* ]] || fail "the unbroken reprocess: $reply"
new_chunks=$(chunks_of "$work/whole")
((new_chunks > old_chunks)) || fail "set-up: reprocess gave $new_chunks chunks, not more than $old_chunks"

problems=()

# Runs the lines after a sign-in on `dir` with the last write of the index failing with ENOSPC
# (the command's own save: the lines' writes counted first on a copy). Answers the command's
# reply, the line after the sign-in's.
last_index_write_fails() {
  local dir=$1 writes
  shift
  rm -rf "$work/counted"
  cp -a "$dir" "$work/counted"
  { echo "$login"; printf '%s\n' "$@"; } > "$work/lines"
  strace -f -qq -o "$work/trace" -e trace=write -P "$work/counted/$name.tmp" -- \
    "$invoke" --data-dir "$work/counted" - < "$work/lines" > /dev/null 2>&1 || true
  writes=$(grep -c '^[0-9]* *write(' "$work/trace" || true)
  ((writes > 0)) || {
    echo "error: the index was never written"
    return 0
  }
  { strace -f -qq -o /dev/null -e trace=write -P "$dir/$name.tmp" \
    -e inject=write:error=ENOSPC:when="$writes" -- \
    "$invoke" --data-dir "$dir" - < "$work/lines" 2> /dev/null || true; } | sed -n 2p
}
cloud_copies() { session "$1" list_cloud_docs | sed -n 2p | grep -o '"id":[0-9]*' | wc -l; }

# 1. An import with upload whose link cannot be stored: the document is imported, unlinked, its
#    cloud copy deleted; the reply is that entry with the upload's failure beside it.
dir=$work/upload
cp -a "$base" "$dir"
reply=$(last_index_write_fails "$dir" "$(import "$work/book.txt" true)")
# The run that counted the writes made one copy of its own.
copies=$(cloud_copies "$dir")
new_id=$(sed -n 's/.*"id":"\([^"]*\)".*/\1/p' <<< "$reply")
after=$(session "$dir" list_docs)
[[ $reply != error* && -n $new_id ]] ||
  problems+=("import with upload: answered \"$reply\" for a document it stored")
[[ $reply == *'"remoteId":null'* && $reply == *'"uploadError":"'*'No space left on device'* ]] ||
  problems+=("import with upload: the answer \"$reply\" does not say that only the link failed")
[ -z "$new_id" ] || grep -q "\"id\":\"$new_id\",\"remoteId\":null" <<< "$after" ||
  problems+=("import with upload: not listed unlinked after the next start: $after")
((copies == 1)) || problems+=("import with upload: $((copies - 1)) unlinked cloud copies stay")

# 2. A reprocess whose entry cannot be stored: the answer is the failure, and the content stays
#    the one the entry describes.
dir=$work/reprocess
cp -a "$base" "$dir"
reply=$(last_index_write_fails "$dir" "reprocess_doc {\"docId\":\"$id\"}")
"$invoke" --data-dir "$dir" get_settings > /dev/null # the next start
read -r listed position < <(entry_of "$dir")
[[ $reply == error*'No space left on device'* ]] ||
  problems+=("reprocess: answered \"${reply:0:60}\" while its entry was not stored")
[ "$listed $position" = "$old_chunks 7" ] && [ "$(chunks_of "$dir")" = "$old_chunks" ] ||
  problems+=("reprocess: $(chunks_of "$dir") chunks stored for an entry of $listed at $position")

# 3. A document's audio whose audioReady cannot be stored: the answer is the failure.
dir=$work/audio
cp -a "$base" "$dir"
reply=$(last_index_write_fails "$dir" "download_doc_audio {\"docId\":\"$id\"}")
ready=$(session "$dir" list_docs | sed -n 2p)
ready=$(field audioReady "${ready#*\"id\":\"$id\"}")
[[ $reply == error*'No space left on device'* ]] ||
  problems+=("audio: answered \"$reply\" while audioReady was not stored")
[ "$ready" = false ] || problems+=("audio: audioReady $ready after a failed save")

# 4. A reprocess killed at each of those calls it makes.
calls=rename,renameat,renameat2,link,linkat,unlink,unlinkat,fsync,mkdir,rmdir
rm -rf "$work/counted"
cp -a "$base" "$work/counted"
strace -f -qq -o "$work/trace" -e trace="$calls" -- "$invoke" --data-dir "$work/counted" \
  reprocess_doc "{\"docId\":\"$id\"}" > /dev/null 2>&1 || true
kills=0 mixed=0 kept_new=0
while read -r count call; do
  for ((n = 1; n <= count; n++)); do
    copy=$work/killed
    rm -rf "$copy"
    cp -a "$base" "$copy"
    (strace -f -qq -o "$work/killed.trace" -e trace="$call" -e inject="$call":signal=KILL:when="$n" \
      -- "$invoke" --data-dir "$copy" reprocess_doc "{\"docId\":\"$id\"}" || true) > /dev/null 2>&1
    grep -q 'killed by SIGKILL' "$work/killed.trace" || continue
    kills=$((kills + 1))
    "$invoke" --data-dir "$copy" get_settings > /dev/null # the next start
    read -r listed position < <(entry_of "$copy")
    stored=$(chunks_of "$copy")
    expected=$([ "$stored" = "$new_chunks" ] && echo 0 || echo 7)
    if [ "$listed" != "$stored" ] || [ "$position" != "$expected" ]; then
      mixed=$((mixed + 1))
      problems+=("reprocess killed at $call #$n: $stored chunks stored, the entry $listed at $position")
    fi
    [ "$stored" != "$new_chunks" ] || kept_new=$((kept_new + 1))
    left=$(find "$copy/docs" -mindepth 2 -name '.*' -printf '%f ')
    [ -z "$left" ] || problems+=("reprocess killed at $call #$n: left $left")
  done
done < <(sed -n 's/^[0-9]* *\([a-z0-9]*\)(.*/\1/p' "$work/trace" | sort | uniq -c)
((kills >= 3)) || problems+=("only $kills kills landed inside the reprocess")
echo "stored answers: reprocess killed at $kills calls, $mixed left an entry beside other" \
  "content, $kept_new kept the new content"

if ((${#problems[@]} > 0)); then
  printf 'stored answers: %s\n' "${problems[@]}"
  exit 1
fi
echo "stored answers: passed"
