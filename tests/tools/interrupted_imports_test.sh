#!/usr/bin/env bash
# An unlucky user: imports and settings saves killed at random moments, many times, on one data
# directory; then several imports at once. After one start every state file reads, every index
# entry has its files, nothing temporary or orphaned is left, and no import was lost.
set -euo pipefail
invoke=$1
rounds=${ROUNDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib=$work/lib

# A book long enough that a kill lands inside the parse or the writes.
awk 'BEGIN { for (p = 0; p < 1500; p++) { for (s = 0; s < 8; s++) printf "The keeper lit the lamp at dusk and waited for the boat %d. ", p; print "\n" } }' \
  > "$work/book.txt"
echo "A short note." > "$work/note.txt"
import_args() { printf '{"path":"%s","categoryId":null,"upload":false}' "$1"; }

for ((r = 0; r < rounds; r++)); do
  if ((r % 3 == 2)); then
    "$invoke" --data-dir "$lib" set_settings "{\"settings\":{\"maxChunkLen\":$((100 + r))}}" \
      > /dev/null 2>&1 &
  else
    "$invoke" --data-dir "$lib" import_doc "$(import_args "$work/book.txt")" > /dev/null 2>&1 &
  fi
  pid=$!
  sleep "$(printf '0.%03d' $((RANDOM % 70)))"
  kill -9 "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
done

# No ageing first: the start-up sweep runs under the data folder's lock and takes every
# temporary file, however young.
"$invoke" --data-dir "$lib" get_settings > /dev/null

index=$lib/index-0.json
fail() { echo "$*"; exit 1; }
[ -z "$(find "$lib" -name '*.bad*')" ] || fail "a state file was unreadable: $(find "$lib" -name '*.bad*')"
[ -z "$(find "$lib" -name '*.tmp')" ] || fail "temporary files left: $(find "$lib" -name '*.tmp')"
ids=()
if [ -f "$index" ]; then
  mapfile -t ids < <(grep -o '"id": "[^"]*"' "$index" | sed 's/"id": "\(.*\)"/\1/')
fi
for id in "${ids[@]}"; do
  [ -f "$lib/docs/0/$id.json" ] && [ -f "$lib/docs/0/$id.txt" ] || fail "entry $id lacks its files"
done
stored=$(find "$lib/docs/0" -type f 2> /dev/null | wc -l)
[ "$stored" -eq $((2 * ${#ids[@]})) ] || fail "orphan files: $stored files for ${#ids[@]} entries"

# Several imports at once all land: each process waits for the library.
before=${#ids[@]}
for ((k = 0; k < 6; k++)); do
  "$invoke" --data-dir "$lib" import_doc "$(import_args "$work/note.txt")" > /dev/null &
done
wait
after=$(grep -c '"id": "' "$index")
[ "$after" -eq $((before + 6)) ] || fail "imports at once: $before + 6 entries expected, $after found"
echo "interrupted imports: ${#ids[@]} of $rounds rounds stored a document"
echo "interrupted imports: 1 passed, 0 failed"
