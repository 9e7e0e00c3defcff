#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The WebAssembly program under node, sent SIGINT, SIGTERM or SIGHUP while
# its temporary file exists: node must end by that signal, and the folder
# must hold the older pink3.wav or the complete new one, and nothing else.
# Sent SIGTERM before the run, while the module is still being compiled,
# node must end by it at once: the folder holds the older file, untouched.
#   check_node_signals.sh NODE PROGRAM_JS CHECKSUM_FILE WORK_DIR
set -uo pipefail

node=$1 program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") pinned=$(cut -d' ' -f1 "$3") work=$4
older="an older file"
failed=0

rm -rf "$work" && mkdir -p "$work"
# Preloaded into node for the signal before the run: when the program asks
# for its module to be compiled (its host is in place by then), the process
# sends itself SIGTERM, and the compile waits 5 s, so that node's event loop
# delivers the signal well before the run could start.
before_run=$work/signal_before_run.js
cat > "$before_run" << 'SCRIPT'
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = function (...args) {
  process.kill(process.pid, 'SIGTERM');
  return new Promise((resolve) => setTimeout(resolve, 5000)).then(() => instantiate.apply(WebAssembly, args));
};
SCRIPT

# check_case NAME SIGNAL WHEN: WHEN is "during" (the signal comes once the
# temporary file shows the run under way) or "before" (it comes from the
# preloaded script).
check_case() {
  local name=$1 signal=$2 when=$3
  local dir=$work/$name
  mkdir -p "$dir"
  echo "$older" > "$dir/pink3.wav"
  local preload=()
  [ "$when" = before ] && preload=(-r "$before_run")
  (cd "$dir" && exec "$node" "${preload[@]}" "$program" > /dev/null 2> stderr.txt) &
  local pid=$!
  if [ "$when" = during ]; then
    for _ in $(seq 1 1000); do
      compgen -G "$dir/.pink3.wav.*" > /dev/null && break
      sleep 0.01
    done
    if ! compgen -G "$dir/.pink3.wav.*" > /dev/null; then
      echo "FAILED [$name]: no temporary file appeared within 10 s"
      failed=1
    fi
    kill -s "$signal" "$pid"
  fi
  wait "$pid" 2> /dev/null
  local status=$?
  local expected=$((128 + $(kill -l "$signal")))
  local left content=other
  # shellcheck disable=SC2010 # every name left, dot files too; the run's names have no blank or line end
  left=$(cd "$dir" && ls -A | grep -v '^stderr.txt$' | tr '\n' ' ')
  if printf '%s\n' "$older" | cmp -s - "$dir/pink3.wav"; then
    content=older
  elif [ "$(sha256sum "$dir/pink3.wav" 2> /dev/null | cut -d' ' -f1)" = "$pinned" ]; then
    content=new
  fi
  echo "$name: status $status, left: $left($content file)"
  if [ "$status" != "$expected" ] || [ "$left" != "pink3.wav " ] || [ "$content" = other ] ||
     { [ "$when" = before ] && [ "$content" != older ]; }; then
    echo "FAILED [$name]: expected status $expected and only the" \
         "$([ "$when" = before ] && echo "older" || echo "older or the new") pink3.wav"
    failed=1
  fi
}

for signal in INT TERM HUP; do
  check_case "SIG$signal" "$signal" during
done
check_case "SIGTERM before the run" TERM before
rm -rf "$work"
exit $failed
