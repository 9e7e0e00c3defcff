#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The WebAssembly program under node, sent SIGINT, SIGTERM or SIGHUP while
# its temporary file exists: node must end by that signal, and the folder
# must hold the older pink3.wav or the complete new one, and nothing else.
#   check_node_signals.sh NODE PROGRAM_JS CHECKSUM_FILE WORK_DIR
set -uo pipefail

node=$1 program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") pinned=$(cut -d' ' -f1 "$3") work=$4
older="an older file"
failed=0

for signal in INT TERM HUP; do
  dir=$work/$signal
  rm -rf "$dir" && mkdir -p "$dir"
  echo "$older" > "$dir/pink3.wav"
  (cd "$dir" && exec "$node" "$program" > /dev/null 2> stderr.txt) &
  pid=$!
  # The temporary file shows the run under way; the signal comes then.
  for _ in $(seq 1 1000); do
    compgen -G "$dir/.pink3.wav.*" > /dev/null && break
    sleep 0.01
  done
  if ! compgen -G "$dir/.pink3.wav.*" > /dev/null; then
    echo "FAILED [$signal]: no temporary file appeared within 10 s"
    failed=1
  fi
  kill -s "$signal" "$pid"
  wait "$pid" 2> /dev/null
  status=$?
  expected=$((128 + $(kill -l "$signal")))
  left=$(cd "$dir" && ls -A | grep -v '^stderr.txt$' | tr '\n' ' ')
  content=other
  if printf '%s\n' "$older" | cmp -s - "$dir/pink3.wav"; then
    content=older
  elif [ "$(sha256sum "$dir/pink3.wav" 2> /dev/null | cut -d' ' -f1)" = "$pinned" ]; then
    content=new
  fi
  echo "SIG$signal: status $status, left: $left($content file)"
  if [ "$status" != "$expected" ] || [ "$left" != "pink3.wav " ] || [ "$content" = other ]; then
    echo "FAILED [$signal]: expected status $expected and only the older or the new pink3.wav"
    failed=1
  fi
done
rm -rf "$work"
exit $failed
