#!/usr/bin/env bash
# An unlucky user with an account: deletes, imports, cloud downloads, audio runs and web-UI bundle
# installs killed at random moments, many times, on one data directory, against the stand-in
# service. After the next start every state file reads, every index entry has its files, nothing
# temporary, orphaned or half-unpacked is left, and every cached audio file is whole.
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
for _ in $(seq 100); do
  [ -s "$work/service.out" ] && break
  sleep 0.1
done
url=$(head -n 1 "$work/service.out")
[ -n "$url" ] || fail "the service did not start"

bundle_files=4000
make_bundle "$work/bundle.zip" $((bundle_files - 1))

# Books: a long one for imports and cloud copies, a short one whose speech is fetched.
awk 'BEGIN { for (p = 0; p < 600; p++) { for (s = 0; s < 8; s++) printf "The keeper lit the lamp at dusk and waited for the boat %d. ", p; print "\n" } }' \
  > "$work/book.txt"
awk 'BEGIN { for (p = 0; p < 24; p++) printf "Paragraph %d is read aloud by the lamp.\n\n", p }' \
  > "$work/speech.txt"
login='login {"email":"reader@example.org","password":"long enough secret"}'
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

# Some id of the local library to delete, other than the one listened to.
some_local_id() {
  grep -o '"id": "l[^"]*"' "$index" | sed 's/"id": "\(.*\)"/\1/' | grep -v -x "$speech_id" |
    head -n 1 || true
}

# The lines run by one process (signed in first), killed after up to max_ms milliseconds while
# it still runs, or with a glob in place of the time as soon as a path matches it (within five
# seconds); `kind` names the work for the figures.
declare -A rounds_of=() kills_of=()
run_killed() {
  local kind=$1 when=$2
  shift 2
  { echo "$login"; printf '%s\n' "$@"; } > "$work/lines"
  "$invoke" --data-dir "$lib" - < "$work/lines" > /dev/null 2>&1 &
  local pid=$!
  if [[ $when == *'*'* ]]; then
    for ((t = 0; t < 500; t++)); do
      compgen -G "$when" > /dev/null && break
      sleep 0.01
    done
  else
    sleep "$(printf '%d.%03d' $((RANDOM % when / 1000)) $((RANDOM % when % 1000)))"
  fi
  rounds_of[$kind]=$((${rounds_of[$kind]:-0} + 1))
  case $(ps -o stat= -p "$pid" 2> /dev/null) in
    '' | Z*) ;;
    *)
      kill -9 "$pid" 2> /dev/null || true
      kills_of[$kind]=$((${kills_of[$kind]:-0} + 1))
      ;;
  esac
  wait "$pid" 2> /dev/null || true
}

# Each kind of work timed once whole: the kills then land anywhere within it.
run_whole() { { echo "$login"; printf '%s\n' "$@"; } | "$invoke" --data-dir "$lib" - > /dev/null 2>&1; }
time_ms() {
  local start
  start=$(date +%s%N)
  "$@" || { echo "the unbroken run failed: $*" >&2 && exit 1; }
  echo $((($(date +%s%N) - start) / 1000000 + 1))
}
import_ms=$(time_ms run_whole "$(import "$work/book.txt" false)")
cloud_ms=$(time_ms run_whole "download_cloud_doc {\"remoteId\":${remote[0]},\"categoryId\":null}")
audio_lines=("delete_local_audio" "download_doc_audio {\"docId\":\"$speech_id\"}")
run_whole "${audio_lines[@]}" # the service keeps what it spoke: later runs are quicker
audio_ms=$(time_ms run_whole "${audio_lines[@]}")
cp "$work/bundle.zip" "$svc/webui/1.0.0.zip"
bundle_ms=$(time_ms run_whole "webui_check_update")

for ((r = 1; r <= rounds; r++)); do
  case $((r % 4)) in
    0) # a delete of a local document, then an import
      victim=$(some_local_id)
      run_killed delete/import $((import_ms * 3 / 2)) \
        "delete_doc {\"docId\":\"${victim:-none}\",\"alsoRemote\":false}" \
        "$(import "$work/book.txt" false)"
      ;;
    1) # a cloud copy deleted here and downloaded again
      k=${remote[$((r / 4 % 3))]}
      run_killed delete/download $((cloud_ms * 3 / 2)) \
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
done

# The start-up sweep leaves alone what is younger than a few minutes: age everything.
find "$lib" -exec touch -h -d '1 hour ago' {} +
"$invoke" --data-dir "$lib" get_settings > /dev/null

# Every fault is counted, so that the figures show them all.
problems=()
bad=$(find "$lib" -name '*.bad*' | wc -l)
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

figures=""
for kind in "${!rounds_of[@]}"; do figures+=" $kind ${kills_of[$kind]:-0}/${rounds_of[$kind]}"; done
echo "interrupted library work: killed/rounds:$figures; ${#ids[@]} entries, $audio audio files"
if ((${#problems[@]} > 0)); then
  printf 'interrupted library work: %s\n' "${problems[@]}"
  exit 1
fi
echo "interrupted library work: 1 passed, 0 failed"
