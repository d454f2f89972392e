#!/bin/sh
# The address space antiword and catdoc need on 1 GiB legacy .doc files: the figure under the
# converters' memory limit (ProcessLimits::max_address_space). Writes two documents to a scratch
# folder (2 GiB of disk): one of 1 MiB of text and a 1 GiB data stream, and one whose 50 MiB of
# text (near the most an import takes of a converter's output) has paragraph and character
# properties of its own in every paragraph. For each converter it finds the smallest RLIMIT_AS
# (to 1 MiB) under which it prints the same text as without a limit. Takes a few minutes.
set -e
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$here/large_doc.py" "$tmp/data.doc" 1010 1
python3 "$here/large_doc.py" "$tmp/formatted.doc" 1010 50 formatted
run() {  # run LIMIT_KIB FILE CONVERTER...: the converter's text, as the program starts it
  limit=$1 file=$2
  shift 2
  env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/nonexistent prlimit --as=$((limit * 1024)) \
    "$@" "$file" 2>/dev/null | md5sum
}
for file in "$tmp/data.doc" "$tmp/formatted.doc"; do
  for converter in "antiword -w 0 -m UTF-8.txt" "catdoc -dutf-8"; do
    # shellcheck disable=SC2086 # the converter's options are words
    want=$(run $((4 << 20)) "$file" $converter)
    low=1024 high=$((4 << 20))
    while [ $((high - low)) -gt 1024 ]; do
      mid=$(((low + high) / 2))
      # shellcheck disable=SC2086
      if [ "$(run $mid "$file" $converter)" = "$want" ]; then high=$mid; else low=$mid; fi
    done
    echo "$(basename "$file") ($(stat -c %s "$file") bytes), ${converter%% *}: $(((high + 1023) / 1024)) MiB"
  done
done
