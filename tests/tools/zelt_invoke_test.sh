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
echo "zelt-invoke: 1 passed, 0 failed"
