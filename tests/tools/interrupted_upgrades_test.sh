#!/usr/bin/env bash
# The moves of earlier layouts killed at each system call that changes the data directory
# (strace places each kill on the call itself, never by time), then one start that runs to its
# end; after it every document that an index lists has its content in that index's folder, none
# is lost, and each opens:
# - the library named by the user id alone ("index-5.json" with "docs/5"), which a start moves
#   to the names of the server the settings name;
# - the single library ("index.json" with the files loose under "docs"), which the first sign-in
#   moves into the account (against the stand-in service); here the start that completes the move
#   is killed at each of its own calls too, before one that runs to its end, and first a start
#   that the system keeps from reading the move's record (its open or any of its reads failing)
#   ends with the system's message and changes nothing, the record kept for the next start.
set -euo pipefail
invoke=$1
service=$2
work=$(mktemp -d)
name="interrupted upgrades"
source "$(dirname "$0")/traced_runs.sh"
source "$(dirname "$0")/hang_guard.sh"
need_strace
calls=rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,mkdirat

start() { "$invoke" --data-dir "$1" get_settings > /dev/null; }

# The document ids an index file lists.
listed() { grep -o '"id": "l[0-9a-f]*"' "$1" | sed 's/.*"\(l[0-9a-f]*\)"/\1/' || true; }

# Every index of `dir` with its folder: each document it lists has its content file there. Sets
# `ids` to the ids listed, sorted; adds what is wrong to `problems`.
check_listed() {
  local dir=$1 label=$2 index name folder id
  ids=()
  for index in "$dir"/index.json "$dir"/index-*.json; do
    [ -f "$index" ] || continue
    name=${index##*/}
    case $name in *.prev.json | *.bad*) continue ;; esac
    folder=$dir/docs
    [ "$name" = index.json ] || folder=$dir/docs/${name:6:-5}
    for id in $(listed "$index"); do
      ids+=("$id")
      [ -f "$folder/$id.json" ] || problems+=("$label: $id listed in $name without its content")
    done
  done
  mapfile -t ids < <(printf '%s\n' "${ids[@]}" | sort -u)
}

# Whether `ids` holds every id of `all`, and no other.
all_listed() { [ "$(printf '%s\n' "${ids[@]}")" = "$(printf '%s\n' "${all[@]}" | sort)" ]; }

# The start after a kill, itself killed at each of its calls, then one that runs to its end, and
# `check <copy> <label>` after it. Counts those kills in `start_kills`.
start_kills=0
kill_settling() {
  local dir=$1 check=$2 label=$3 call count n copy=$1-restart
  while read -r call count; do
    for ((n = 1; n <= count; n++)); do
      cp -a "$dir" "$copy"
      if killed_at "$copy" "$call" "$n" get_settings; then
        start_kills=$((start_kills + 1))
        start "$copy"
        "$check" "$copy" "$label, the start killed at $call #$n"
      fi
      rm -rf "$copy"
    done
  done < <(calls_made "$dir" get_settings)
}

# Every file of `dir` with its digest.
tree() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# Where a kill left the move's record: starts that cannot open or read it, each failing with the
# system's message and leaving every file as it was. Counts them in `unread_starts`.
unread_starts=0
unreadable_record() {
  local dir=$1 label=$2 record=$1/legacy-move.json before fault out call err n text
  [ -f "$record" ] || return 0
  before=$(tree "$dir")
  local faults=("openat EIO 1 Input/output error" "openat EMFILE 1 Too many open files"
    "openat ENOMEM 1 Cannot allocate memory" "openat EACCES 1 Permission denied")
  # Its text, then the end: a read error at either.
  for ((n = 1; n <= 2; n++)); do faults+=("read EIO $n Input/output error"); done
  for fault in "${faults[@]}"; do
    read -r call err n text <<< "$fault"
    unread_starts=$((unread_starts + 1))
    if out=$(strace -f -qq -o /dev/null -P "$record" -e trace="$call" \
      -e inject="$call":error="$err":when="$n" "$invoke" --data-dir "$dir" get_settings 2>&1); then
      problems+=("$label, the record's $call #$n failing with $err: the start answered $out")
    else
      [[ $out == "cannot read "*"/legacy-move.json: $text" ]] ||
        problems+=("$label, the record's $call #$n failing with $err: the start answered $out")
    fi
    [ "$(tree "$dir")" = "$before" ] ||
      problems+=("$label, the record's $call #$n failing with $err: a file changed")
  done
}

# Each kill point of `command...` on a fresh copy of `base`, then one start (with `kill_starts`
# set, first each start killed at each of its calls), then `check <copy> <label>`. Counts the
# kills in `kills`, those after which a check failed in `broken`.
kill_starts=0
each_kill() {
  local base=$1 check=$2 label=$3 call count n copy
  shift 3
  kills=0 broken=0
  while read -r call count; do
    for ((n = 1; n <= count; n++)); do
      copy=$work/killed-$call-$n
      cp -a "$base" "$copy"
      if killed_at "$copy" "$call" "$n" "$@"; then
        kills=$((kills + 1))
        local before=${#problems[@]}
        ((!kill_starts)) || unreadable_record "$copy" "$label, $call #$n"
        ((!kill_starts)) || kill_settling "$copy" "$check" "$label, $call #$n"
        start "$copy"
        "$check" "$copy" "$label, $call #$n"
        ((${#problems[@]} == before)) || broken=$((broken + 1))
      fi
      rm -rf "$copy"
    done
  done < <(calls_made "$base" "$@")
}

import() { # dir name
  printf 'The keeper lit lamp number %s at dusk.\n\nThe boat came in at dawn.\n' "$2" > "$work/$2.txt"
  "$invoke" --data-dir "$1" import_doc \
    "{\"path\":\"$work/$2.txt\",\"categoryId\":null,\"upload\":false}" > /dev/null
}

problems=()

# 1. The library of account 5 named by the id alone, moved by a start.
base=$work/unkeyed
for n in 1 2; do import "$base" "$n"; done
mv "$base/index-0.json" "$base/index-5.json"
mv "$base/index-0.prev.json" "$base/index-5.prev.json"
mv "$base/docs/0" "$base/docs/5"
printf '{"token": null, "user": {"id": 5}}\n' > "$base/session.json"
mapfile -t all < <(listed "$base/index-5.json")
((${#all[@]} == 2)) || fail "set-up: ${#all[@]} documents"
check_unkeyed() { # dir label
  local id
  check_listed "$1" "$2"
  all_listed || problems+=("$2: listed ${ids[*]} of ${all[*]}")
  # Each opens in the account's library, which the start made current.
  for id in "${all[@]}"; do
    "$invoke" --data-dir "$1" get_doc "{\"docId\":\"$id\"}" > /dev/null 2>&1 ||
      problems+=("$2: $id does not open")
  done
}
each_kill "$base" check_unkeyed "unkeyed library" get_settings
((kills >= 3)) || problems+=("only $kills kills landed inside the start's move")
echo "interrupted upgrades: unkeyed library killed at $kills calls of its start;" \
  "after $broken of them a listed document did not open"

# 2. The single library of earlier versions, moved into the account at its first sign-in.
start_service "$service" --auto-confirm
settings="{\"settings\":{\"serverUrl\":\"$url\"}}"
credentials='{"email":"reader@example.org","password":"long enough secret"}'
"$invoke" --data-dir "$work/elsewhere" set_settings "$settings" > /dev/null
"$invoke" --data-dir "$work/elsewhere" register \
  '{"email":"reader@example.org","password":"long enough secret","name":"R"}' > /dev/null

base=$work/single
"$invoke" --data-dir "$base" set_settings "$settings" > /dev/null
for n in 1 2 3 4 5; do import "$base" "$n"; done
mv "$base/index-0.json" "$base/index.json"
rm -f "$base/index-0.prev.json"
mv "$base"/docs/0/* "$base/docs/"
rmdir "$base/docs/0"
mapfile -t all < <(listed "$base/index.json")
((${#all[@]} == 5)) || fail "set-up: ${#all[@]} documents"
check_single() { # dir label
  local id lines=("login $credentials")
  check_listed "$1" "$2"
  all_listed || problems+=("$2: listed ${ids[*]} of ${all[*]}")
  # Signed in again, the account's library holds them all, and each opens.
  for id in "${all[@]}"; do lines+=("get_doc {\"docId\":\"$id\"}"); done
  printf '%s\n' "${lines[@]}" | "$invoke" --data-dir "$1" - > /dev/null 2>&1 ||
    problems+=("$2: not every document opens in the account")
}
kill_starts=1
each_kill "$base" check_single "single library" login "$credentials"
((kills >= 10)) || problems+=("only $kills kills landed inside the sign-in's move")
echo "interrupted upgrades: single library killed at $kills calls of the first sign-in;" \
  "after $broken of them a listed document did not open; $start_kills starts killed while" \
  "settling them, $unread_starts that could not read the move's record"
((unread_starts > 0)) || problems+=("no kill left the move's record for the next start")

if ((${#problems[@]} > 0)); then
  printf 'interrupted upgrades: %s\n' "${problems[@]}"
  exit 1
fi
echo "interrupted upgrades: passed"
