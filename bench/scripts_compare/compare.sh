#!/usr/bin/env bash
# Compares what a build hears from documents this project did not make (other producers' pages
# and TeX Live's Arabic, Persian, Urdu and Hebrew documentation) with stored baseline runs, chunk
# by chunk.
#
#   bench/scripts_compare/compare.sh ZELT_INVOKE NAME
#       ZELT_INVOKE  the build to hear the corpus with
#       NAME         names this run (heard/NAME/, NAME.md, NAME-vs-BASE.md, ...); a run named
#                    like a baseline becomes that baseline
#   CORPUS=DIR       the corpus (default: build/wide-corpus); made when it has no pdf/ folder
#   BASELINES=A,B    earlier runs to compare with (default: prev,main); the first is the one
#                    "reads worse than" is judged against
#   JOBS=N           imports at once (default 3)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
corpus="${CORPUS:-$repo/build/wide-corpus}"
zelt="${1:?usage: compare.sh ZELT_INVOKE NAME}"
name="${2:?usage: compare.sh ZELT_INVOKE NAME}"
jobs="${JOBS:-3}"
baselines="${BASELINES:-prev,main}"

if [ ! -d "$corpus/pdf" ]; then
  /usr/bin/python3 "$here/make_other_producers.py" "$corpus" -j "$jobs"
fi
start=$(date +%s)
/usr/bin/python3 "$here/compare_chunks.py" import --zelt "$zelt" --corpus "$corpus" \
  --name "$name" -j "$jobs"
first="${baselines%%,*}"
args=(--zelt "$zelt" --corpus "$corpus" --name "$name" -j "$jobs" --chunks-from "$corpus/heard/$name")
[ "$first" != "$name" ] && [ -f "$corpus/$first.json" ] && args+=(--baseline "$corpus/$first.json")
/usr/bin/python3 "$here/score.py" "${args[@]}"
/usr/bin/python3 "$here/compare_chunks.py" compare --corpus "$corpus" --name "$name" \
  --baselines "$baselines" | tee "$corpus/$name-summary.txt"
echo "$name: $(($(date +%s) - start)) s in all"
