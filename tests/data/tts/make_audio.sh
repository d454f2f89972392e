#!/bin/sh
# Regenerates the short speech clips the audio tests serve as service replies:
# espeak-ng speaks a phrase, opusenc and lame encode it.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
espeak-ng -v en -w "$tmp" "hello world"
opusenc --quiet --bitrate 16 "$tmp" hello.ogg
lame --quiet -b 32 "$tmp" hello.mp3
