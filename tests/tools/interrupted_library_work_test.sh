#!/usr/bin/env bash
# An unlucky user with an account: deletes, imports, cloud downloads, audio runs and web-UI bundle
# installs killed at random moments inside the work, many times, on one data directory, against
# the stand-in service; and between rounds the index damaged in the ways a disk or a careless
# restore damages it (a flipped bit in an id, another account's index in its place, an ext that
# is not a string, a file cut short). After every round each document listed before is listed
# and opens, and no file named as a document was removed but by delete_doc; at the end every
# state file reads, every entry has its files, nothing temporary, orphaned or half-unpacked is
# left, and every cached audio file is whole. A kind of work that no kill landed inside fails
# the test: it would prove nothing.
set -euo pipefail
invoke=$1
service=$2
rounds=${ROUNDS:-40}
work=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2> /dev/null || true
    wait "$service_pid" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$*"
  exit 1
}
lib=$work/lib
svc=$work/service
source "$(dirname "$0")/killed_work.sh"

# A stored (uncompressed) ZIP archive of "index.html" and `count` scripts, all holding the same
# text (so gzip gives the one CRC-32 once); many files, so that a kill lands inside the
# unpacking. Little-endian fields go into `bin` as printf escapes, without a process each.
le16() { printf -v bin '%s\\x%02x\\x%02x' "$bin" $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() {
  le16 $(($1 & 65535))
  le16 $((($1 >> 16) & 65535))
}
make_bundle() {
  local out=$1 count=$2 text crc size offset=0 bin central="" name i
  text=$(printf '// one part of the page\n%.0s' $(seq 40))
  size=${#text}
  crc=$(printf '%s' "$text" | gzip -c | tail -c 8 | od -An -tu4 -N4)
  : > "$out"
  for ((i = -1; i < count; i++)); do
    name=index.html
    ((i < 0)) || name=assets/part$i.js
    bin=""
    le32 $((0x04034b50)); le16 20; le16 0; le16 0; le16 0; le16 33
    le32 $((crc)); le32 "$size"; le32 "$size"; le16 ${#name}; le16 0
    printf "$bin%s%s" "$name" "$text" >> "$out"
    bin=""
    le32 $((0x02014b50)); le16 20; le16 20; le16 0; le16 0; le16 0; le16 33
    le32 $((crc)); le32 "$size"; le32 "$size"; le16 ${#name}; le16 0; le16 0; le16 0; le16 0
    le32 0; le32 "$offset"
    central+=$bin$name
    offset=$((offset + 30 + ${#name} + size))
  done
  local entries=$((count + 1)) central_size
  printf "$central" >> "$out"
  central_size=$(($(stat -c %s "$out") - offset))
  bin=""
  le32 $((0x06054b50)); le16 0; le16 0; le16 "$entries"; le16 "$entries"
  le32 "$central_size"; le32 "$offset"; le16 0
  printf "$bin" >> "$out"
}

# Whether an Ogg file is whole: its pages follow one another to the end of the file and the
# last one closes the stream.
ogg_whole() {
  local -a b
  mapfile -t b < <(od -An -v -tu1 -w1 "$1")
  local n=${#b[@]} pos=0 last_type=0 segments i body
  while ((pos < n)); do
    ((pos + 27 <= n)) || return 1
    ((b[pos] == 79 && b[pos + 1] == 103 && b[pos + 2] == 103 && b[pos + 3] == 83)) || return 1
    last_type=${b[pos + 5]}
    segments=${b[pos + 26]}
    ((pos + 27 + segments <= n)) || return 1
    body=0
    for ((i = 0; i < segments; i++)); do body=$((body + b[pos + 27 + i])); done
    pos=$((pos + 27 + segments + body))
  done
  ((pos == n && (last_type & 4) != 0))
}

# The service, with room for speech and a bundle folder the rounds add newer versions to.
mkdir -p "$svc/webui"
"$service" --data-dir "$svc" --port 0 --auto-confirm > "$work/service.out" 2> /dev/null &
service_pid=$!
# Until it prints, ends or hangs: a start slowed by a busy machine is no failure.
wait_until "$service_pid" test -s "$work/service.out" || fail "the service did not start: $not_why"
url=$(head -n 1 "$work/service.out")

bundle_files=4000
make_bundle "$work/bundle.zip" $((bundle_files - 1))

# Books: a long one for imports and cloud copies, a short one whose speech is fetched.
awk 'BEGIN { for (p = 0; p < 600; p++) { for (s = 0; s < 8; s++) printf "The keeper lit the lamp at dusk and waited for the boat %d. ", p; print "\n" } }' \
  > "$work/book.txt"
awk 'BEGIN { for (p = 0; p < 24; p++) printf "Paragraph %d is read aloud by the lamp.\n\n", p }' \
  > "$work/speech.txt"
login='login {"email":"reader@example.org","password":"long enough secret"}'
opening=$login
session() { # one process: sign in, then the lines given
  { echo "$login"; printf '%s\n' "$@"; } | "$invoke" --data-dir "$lib" - 2> /dev/null
}
import() { printf 'import_doc {"path":"%s","categoryId":null,"upload":%s}' "$1" "$2"; }

"$invoke" --data-dir "$lib" set_settings "{\"settings\":{\"serverUrl\":\"$url\"}}" > /dev/null
"$invoke" --data-dir "$lib" register \
  '{"email":"reader@example.org","password":"long enough secret","name":"R"}' > /dev/null
# Three cloud documents (uploaded, then their local copies deleted) and one to listen to.
out=$(session "$(import "$work/book.txt" true)" "$(import "$work/book.txt" true)" \
  "$(import "$work/book.txt" true)" "$(import "$work/speech.txt" false)")
mapfile -t lines <<< "$out"
remote=()
for k in 1 2 3; do
  remote+=("$(sed 's/.*"remoteId":\([0-9]*\).*/\1/' <<< "${lines[$k]}")")
  local_id=$(sed 's/.*"id":"\([^"]*\)".*/\1/' <<< "${lines[$k]}")
  session "delete_doc {\"docId\":\"$local_id\",\"alsoRemote\":false}" > /dev/null
done
speech_id=$(sed 's/.*"id":"\([^"]*\)".*/\1/' <<< "${lines[4]}")
uid=$(sed 's/.*"user":{[^}]*"id":\([0-9]*\).*/\1/' <<< "${lines[0]}")
[ -n "$uid" ] && [ -n "${remote[2]}" ] && [ -n "$speech_id" ] || fail "set-up: $out"
# The account's library is named for its server and its id: "<tag>-<uid>".
index=$(ls "$lib"/index-*-"$uid".json 2> /dev/null | head -n 1)
[ -n "$index" ] || fail "set-up: no index for account $uid"
name=${index##*/index-}
name=${name%.json}
docs=$lib/docs/$name

# Another account's index, to copy over this one's as a restore gone wrong would.
{
  echo 'register {"email":"other@example.org","password":"long enough secret","name":"O"}'
  import "$work/speech.txt" false
} | "$invoke" --data-dir "$lib" - > /dev/null 2>&1 || fail "set-up: the other account"
other_index=""
for file in "$lib"/index-*-*.json; do
  [[ $file == *-"$uid".json || $file == *.prev.json ]] || other_index=$file
done
[ -n "$other_index" ] || fail "set-up: no index for the other account"
cp "$other_index" "$work/other-index.json"
session > /dev/null # back to the reader

# The documents every later round must find: the account's entries with both files.
declare -A expect=() junk=()
listed_ids() { { grep -o '"id":"[lr][^"]*"' || true; } | sed 's/"id":"\(.*\)"/\1/'; }
while read -r id; do
  [ -f "$docs/$id.json" ] && [ -f "$docs/$id.txt" ] && expect[$id]=1
done < <(session list_docs | sed -n 2p | listed_ids)
((${#expect[@]} >= 1)) || fail "set-up: no documents"

# Some id of the local library, other than the one listened to.
some_local_id() {
  local id
  for id in "${!expect[@]}"; do
    [[ $id == l* && $id != "$speech_id" ]] && echo "$id" && return
  done
  return 0
}

# The files named as documents, one name a line.
doc_files() {
  local file
  for file in "$docs"/[lr]*.json "$docs"/[lr]*.txt; do
    [[ ${file##*/} =~ ^[lr][0-9a-f]+\.(json|txt)$ ]] && echo "${file##*/}"
  done
  return 0
}

# The index damaged between rounds, one way after another; the next start must mend it.
damage_index() {
  local id
  case $1 in
    0) # one bit flipped in a document's id: the entry names files that are not there
      id=$(some_local_id)
      [ -n "$id" ] || return 0
      local flipped
      flipped=${id%?}$(tr '0-9a-f' '1032547698badcfe' <<< "${id: -1}")
      sed -i "s/\"$id\"/\"$flipped\"/" "$index"
      junk[$flipped]=1
      ;;
    1) # another account's index copied into this one's place
      cp "$work/other-index.json" "$index"
      while read -r id; do junk[$id]=1; done < <(grep -o '"id": "[lr][^"]*"' "$index" |
        sed 's/"id": "\(.*\)"/\1/')
      ;;
    2) # an ext that is not a string: the index no longer reads
      sed -i '0,/"ext": "txt"/s//"ext": null/' "$index"
      ;;
    3) # cut short
      truncate -s $(($(stat -c %s "$index") * 7 / 10)) "$index"
      ;;
  esac
}

# Each kind of work timed once whole: the kills then land anywhere within it.
import_ms=$(time_ms "$(import "$work/book.txt" false)")
cloud_ms=$(time_ms "download_cloud_doc {\"remoteId\":${remote[0]},\"categoryId\":null}")
audio_lines=("delete_local_audio" "download_doc_audio {\"docId\":\"$speech_id\"}")
run_whole "${audio_lines[@]}" # the service keeps what it spoke: later runs are quicker
audio_ms=$(time_ms "${audio_lines[@]}")
cp "$work/bundle.zip" "$svc/webui/1.0.0.zip"
bundle_ms=$(time_ms "webui_check_update")

# After a round: every document expected is listed and opens, and every file named as a document
# before the round is there but the victim's. The same session first brings the library back to
# its three cloud copies and six local documents, without a kill: work killed before must be
# possible again. The documents listed with both files are expected from now on.
problems=()
check_round() {
  local victim=$1 before=$2 id k locals=0
  [ -z "$victim" ] || unset "expect[$victim]"
  local -a ids=("${!expect[@]}") lines=() answers
  for k in "${remote[@]}"; do
    [ -n "${expect[r$k]:-}" ] || lines+=("download_cloud_doc {\"remoteId\":$k,\"categoryId\":null}")
  done
  for id in "${ids[@]}"; do [[ $id != l* ]] || locals=$((locals + 1)); done
  for ((k = locals; k < 6; k++)); do lines+=("$(import "$work/speech.txt" false)"); done
  local refills=${#lines[@]}
  # The documents' files aged as after a pause between two sittings: nothing may hold back a
  # removal only until they are old.
  find "$docs" -mindepth 1 -exec touch -h -d '1 hour ago' {} +
  lines+=("list_docs")
  for id in "${ids[@]}"; do lines+=("get_doc {\"docId\":\"$id\"}"); done
  mapfile -t answers < <(session "${lines[@]}" || true)
  for ((k = 1; k <= refills; k++)); do
    [[ ${answers[$k]:-error} != error* ]] || problems+=("round $r: ${lines[$((k - 1))]}: ${answers[$k]:-}")
  done
  local listed
  listed=$(listed_ids <<< "${answers[$((refills + 1))]:-}")
  for ((k = 0; k < ${#ids[@]}; k++)); do
    id=${ids[$k]}
    grep -q -x "$id" <<< "$listed" || problems+=("round $r: $id no longer listed")
    [[ ${answers[$((refills + 2 + k))]:-error} != error* ]] || problems+=("round $r: $id does not open")
  done
  while read -r id; do
    [ -n "$id" ] && [ "${id%.*}" != "$victim" ] && [ ! -f "$docs/$id" ] &&
      problems+=("round $r: $id removed")
  done <<< "$before"
  while read -r id; do
    [ -n "$id" ] && [ -z "${junk[$id]:-}" ] && [ -f "$docs/$id.json" ] && [ -f "$docs/$id.txt" ] &&
      expect[$id]=1
  done <<< "$listed"
  return 0
}

for ((r = 1; r <= rounds; r++)); do
  ((r % 2 == 0)) && damage_index $((r / 2 % 4))
  before=$(doc_files)
  victim=""
  case $((r % 4)) in
    0) # a delete of a local document, then an import
      victim=$(some_local_id)
      run_killed delete/import "$import_ms" \
        "delete_doc {\"docId\":\"${victim:-none}\",\"alsoRemote\":false}" \
        "$(import "$work/book.txt" false)"
      ;;
    1) # a cloud copy deleted here and downloaded again
      k=${remote[$((r / 4 % 3))]}
      victim=r$k
      run_killed delete/download "$cloud_ms" \
        "delete_doc {\"docId\":\"r$k\",\"alsoRemote\":false}" \
        "download_cloud_doc {\"remoteId\":$k,\"categoryId\":null}"
      ;;
    2) # the speech cache cleared and fetched again
      run_killed audio "$audio_ms" "${audio_lines[@]}"
      ;;
    3) # a newer bundle each time, every other one killed while it is unpacked
      cp "$work/bundle.zip" "$svc/webui/1.$r.0.zip"
      if ((r % 8 == 3)); then
        run_killed bundle "$bundle_ms" "webui_check_update"
      else
        run_killed bundle "$lib/webui/.tmp-1.$r.0-*" "webui_check_update"
      fi
      ;;
  esac
  check_round "$victim" "$before"
done

# No ageing first: the start-up sweep runs under the data folder's lock and takes every
# temporary file, however young.
"$invoke" --data-dir "$lib" get_settings > /dev/null

# Every fault is counted, so that the figures show them all. The index was damaged on purpose:
# its copies set aside are expected.
bad=$(find "$lib" -name '*.bad*' ! -name 'index-*.json.bad*' | wc -l)
((bad == 0)) || problems+=("$bad state files unreadable")
leftovers=$(find "$lib" \( -name '*.tmp' -o -name '*.part' \) | wc -l)
((leftovers == 0)) || problems+=("$leftovers temporary files left")
half=0
for folder in "$lib"/webui/*/ "$lib"/webui/.tmp-*/ "$lib"/webui/.old-*/; do
  [ -d "$folder" ] || continue
  [ "$(find "$folder" -type f | wc -l)" -eq "$bundle_files" ] || half=$((half + 1))
done
((half == 0)) || problems+=("$half half bundles")
stale=$(find "$lib/webui" -maxdepth 1 \( -name '.tmp-*' -o -name '.old-*' \) 2> /dev/null | wc -l)
((stale == 0)) || problems+=("$stale temporary bundle folders")

# Every entry has its files, and every file belongs to an entry.
mapfile -t ids < <(grep -o '"id": "[lr][^"]*"' "$index" | sed 's/"id": "\(.*\)"/\1/')
lacking=0 named=0
for id in "${ids[@]}"; do
  [ -z "${junk[$id]:-}" ] || continue # named by the damage, never stored here
  [ -f "$docs/$id.json" ] && [ -f "$docs/$id.txt" ] || lacking=$((lacking + 1))
  for file in "$docs/$id.json" "$docs/$id.txt"; do [ -f "$file" ] && named=$((named + 1)); done
done
((lacking == 0)) || problems+=("$lacking entries without their files")
orphans=$(($(find "$docs" -type f | wc -l) - named))
((orphans == 0)) || problems+=("$orphans orphan files")
# The library still opens after all that.
session "list_docs" > /dev/null || problems+=("list_docs failed")

audio=0 cut=0
while IFS= read -r file; do
  audio=$((audio + 1))
  ogg_whole "$file" || cut=$((cut + 1))
done < <(find "$lib/audio" -type f -name '*.ogg' 2> /dev/null)
((cut == 0)) || problems+=("$cut of $audio cached audio files cut short")

kill_figures
echo "interrupted library work: killed inside/rounds:$figures; ${#ids[@]} entries" \
  "(${#junk[@]} named only by the damage), ${#expect[@]} documents, $audio audio files"
if ((${#problems[@]} > 0)); then
  printf 'interrupted library work: %s\n' "${problems[@]}"
  exit 1
fi
echo "interrupted library work: 1 passed, 0 failed"
