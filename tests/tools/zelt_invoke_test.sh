#!/bin/sh
# zelt-invoke drives the same dispatcher as the window: default settings on an empty data
# directory, an import that stores a document, and an error with a non-zero exit.
set -eu
invoke=$1
data=$2/parse/import/ru.txt
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

out=$("$invoke" --data-dir "$dir" get_settings)
echo "$out" | grep -q '"serverUrl":"http://127.0.0.1:8787"' || { echo "settings: $out"; exit 1; }
echo "$out" | grep -q '"audioFormat":"oggopus"' || { echo "settings: $out"; exit 1; }
[ -f "$dir/settings.json" ] || { echo "no settings.json"; exit 1; }

meta=$("$invoke" --data-dir "$dir" import_doc "{\"path\":\"$data\",\"categoryId\":null,\"upload\":false}")
echo "$meta" | grep -q '"nChunks":4' || { echo "import: $meta"; exit 1; }
id=$(echo "$meta" | sed 's/^{"id":"\([^"]*\)".*/\1/')
[ -f "$dir/docs/0/$id.json" ] && [ -f "$dir/docs/0/$id.txt" ] || { echo "files missing"; exit 1; }

if err=$("$invoke" --data-dir "$dir" reprocess_doc '{"docId":"l0"}' 2>&1); then
  echo "reprocess of an unknown id succeeded"; exit 1
fi
[ "$err" = "not_found" ] || { echo "error: $err"; exit 1; }
# Speech, signed out, with nothing listening at the service's address: the built-in voices,
# a whole-document run that fails every chunk, and a chunk whose audio is already cached.
"$invoke" --data-dir "$dir" set_settings '{"settings":{"serverUrl":"http://127.0.0.1:9"}}' >/dev/null
voices=$("$invoke" --data-dir "$dir" list_voices)
case "$voices" in '[{"id":"alexander",'*) ;; *) echo "voices: $voices"; exit 1 ;; esac
[ "$(echo "$voices" | grep -o '"default_role"' | wc -l)" -eq 28 ] || { echo "voices: $voices"; exit 1; }

out=$("$invoke" --data-dir "$dir" download_doc_audio "{\"docId\":\"$id\"}" 2>"$dir/events")
n=$(grep -c '^event audio-download-progress ' "$dir/events")
[ "$n" -eq 4 ] && [ "$out" = "{\"done\":0,\"failed\":$n}" ] || { echo "download: $out"; cat "$dir/events"; exit 1; }
grep '^event audio-download-progress ' "$dir/events" | grep -vq '"done":\([0-9]*\),"failed":\1,' &&
  { echo "a progress event with done != failed"; cat "$dir/events"; exit 1; }
[ "$(grep -c '^event audio-download-done {"docId":"'"$id"'","failed":4}$' "$dir/events")" -eq 1 ] ||
  { echo "done event"; cat "$dir/events"; exit 1; }

text="Это первое предложение. Это второе предложение!"
key=$(printf 'zelt-marovin-v2|alexander|neutral|100|%s' "$text" | sha1sum | cut -c1-40)
mkdir -p "$dir/audio" && printf 'OggS' >"$dir/audio/$key.ogg"
out=$("$invoke" --data-dir "$dir" tts_get_audio "{\"docId\":\"$id\",\"chunkIndex\":1}")
[ "$out" = "\"audio/$key.ogg\"" ] || { echo "cached chunk: $out"; exit 1; }
err=$("$invoke" --data-dir "$dir" tts_get_audio "{\"docId\":\"$id\",\"chunkIndex\":3}" 2>&1) &&
  { echo "uncached chunk answered: $err"; exit 1; }
[ "$err" = "not_logged_in" ] || { echo "uncached chunk: $err"; exit 1; }
# The library: an opening answers the previous opening's time, a blank title and a path-like
# id are refused with the index file untouched, and a deleted document is gone.
doc=$("$invoke" --data-dir "$dir" get_doc "{\"docId\":\"$id\"}")
case "$doc" in *'"lastOpenedAt":null,'*'"chunks":[{"i":0,'*) ;; *) echo "get_doc: $doc"; exit 1 ;; esac
index=$(cat "$dir/index-0.json")
err=$("$invoke" --data-dir "$dir" rename_doc "{\"docId\":\"$id\",\"title\":\"   \"}" 2>&1) &&
  { echo "blank title accepted"; exit 1; }
[ "$err" = "bad_name" ] || { echo "rename: $err"; exit 1; }
err=$("$invoke" --data-dir "$dir" get_doc '{"docId":"../settings"}' 2>&1) &&
  { echo "path-like id opened"; exit 1; }
[ "$err" = "not_found" ] && [ "$(cat "$dir/index-0.json")" = "$index" ] || { echo "get_doc: $err"; exit 1; }
"$invoke" --data-dir "$dir" get_doc "{\"docId\":\"$id\"}" | grep -q '"lastOpenedAt":"20' ||
  { echo "second opening"; exit 1; }
[ "$("$invoke" --data-dir "$dir" delete_doc "{\"docId\":\"$id\",\"alsoRemote\":true}")" = true ] &&
  [ "$("$invoke" --data-dir "$dir" list_docs)" = "[]" ] && [ ! -e "$dir/docs/0/$id.json" ] ||
  { echo "delete_doc"; exit 1; }
echo "zelt-invoke: 1 passed, 0 failed"
