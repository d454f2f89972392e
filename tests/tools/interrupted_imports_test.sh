#!/usr/bin/env bash
# An unlucky user: imports and settings saves killed at random moments inside the work, many
# times, on one data directory; then several imports at once. After one start every state file
# reads, every index entry has its files, nothing temporary or orphaned is left, and no import was
# lost. How many killed rounds still stored their document is the machine's speed: none is as
# good as many.
set -euo pipefail
invoke=$1
rounds=${ROUNDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lib=$work/lib
opening=get_settings
source "$(dirname "$0")/killed_work.sh"

# A book long enough that a kill lands inside the parse or the writes.
awk 'BEGIN { for (p = 0; p < 1500; p++) { for (s = 0; s < 8; s++) printf "The keeper lit the lamp at dusk and waited for the boat %d. ", p; print "\n" } }' \
  > "$work/book.txt"
echo "A short note." > "$work/note.txt"
import_args() { printf '{"path":"%s","categoryId":null,"upload":false}' "$1"; }
book="import_doc $(import_args "$work/book.txt")"

# The import timed once whole, in a library of its own: the figures count the rounds' documents.
import_ms=$(lib=$work/timing && time_ms "$book")

for ((r = 0; r < rounds; r++)); do
  if ((r % 3 == 2)); then
    run_killed settings+import "$import_ms" \
      "set_settings {\"settings\":{\"maxChunkLen\":$((100 + r))}}" "$book"
  else
    run_killed import "$import_ms" "$book"
  fi
done

# No ageing first: the start-up sweep runs under the data folder's lock and takes every
# temporary file, however young.
problems=()
"$invoke" --data-dir "$lib" get_settings > /dev/null 2> "$work/start.err" ||
  problems+=("the start after the rounds failed: $(cat "$work/start.err")")

index=$lib/index-0.json
docs=$lib/docs/0
entries() { # the ids the index lists, one a line; none when there is no index
  [ ! -f "$index" ] || { grep -o '"id": "[^"]*"' "$index" || true; } | sed 's/"id": "\(.*\)"/\1/'
}
bad=$(find "$lib" -name '*.bad*')
[ -z "$bad" ] || problems+=("a state file was unreadable: $bad")
leftovers=$(find "$lib" -name '*.tmp')
[ -z "$leftovers" ] || problems+=("temporary files left: $leftovers")
mapfile -t ids < <(entries)
for id in "${ids[@]}"; do
  [ -f "$docs/$id.json" ] && [ -f "$docs/$id.txt" ] || problems+=("entry $id lacks its files")
done
stored=0
[ ! -d "$docs" ] || stored=$(find "$docs" -type f | wc -l)
[ "$stored" -eq $((2 * ${#ids[@]})) ] ||
  problems+=("orphan files: $stored files for ${#ids[@]} entries")

# Several imports at once all land: each process waits for the library.
pids=()
for ((k = 0; k < 6; k++)); do
  "$invoke" --data-dir "$lib" import_doc "$(import_args "$work/note.txt")" > /dev/null \
    2> "$work/at-once-$k.err" &
  pids+=($!)
done
for ((k = 0; k < 6; k++)); do
  wait "${pids[$k]}" || problems+=("import $k of 6 at once failed: $(cat "$work/at-once-$k.err")")
done
after=$(entries | wc -l)
[ "$after" -eq $((${#ids[@]} + 6)) ] ||
  problems+=("imports at once: ${#ids[@]} + 6 entries expected, $after found")

kill_figures
echo "interrupted imports: killed inside/rounds:$figures;" \
  "${#ids[@]} of $rounds rounds stored a document"
if ((${#problems[@]} > 0)); then
  printf 'interrupted imports: %s\n' "${problems[@]}"
  exit 1
fi
echo "interrupted imports: 1 passed, 0 failed"
