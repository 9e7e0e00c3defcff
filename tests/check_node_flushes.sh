#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The WebAssembly program under node, with node's own flushes failed by a
# preloaded script: the file's flush (fdatasync) failing must fail the run
# with the system's reason and leave the older pink3.wav alone; the folder's
# (fsync) failing must fail it once the new file has its name. A flush that
# did nothing, or dropped the error, would end the run with status 0.
#   check_node_flushes.sh NODE PROGRAM_JS CHECKSUM_FILE WORK_DIR
set -uo pipefail

node=$1 program=$(cd "$(dirname "$2")" && pwd)/$(basename "$2") pinned=$(cut -d' ' -f1 "$3") work=$4
older="an older file"
failed=0

rm -rf "$work" && mkdir -p "$work"
# The call that PINKGEN_NODE_FAILED_FLUSH names throws node's EIO error.
faults=$work/failed_flush.js
cat > "$faults" << 'SCRIPT'
const fs = require('fs');
const call = process.env.PINKGEN_NODE_FAILED_FLUSH + 'Sync';
fs[call] = function () {
  throw Object.assign(new Error('EIO: i/o error, ' + call), { code: 'EIO', errno: -5 });
};
SCRIPT

# call | the file left
for row in "fdatasync|older" "fsync|new"; do
  IFS='|' read -r call expected_content <<< "$row"
  dir=$work/$call
  mkdir -p "$dir"
  echo "$older" > "$dir/pink3.wav"
  status=0
  (cd "$dir" && PINKGEN_NODE_FAILED_FLUSH=$call exec "$node" -r "$faults" "$program" > /dev/null 2> "$work/$call.err") ||
    status=$?
  err=$(cat "$work/$call.err")
  content=other
  if printf '%s\n' "$older" | cmp -s - "$dir/pink3.wav"; then
    content=older
  elif [ "$(sha256sum "$dir/pink3.wav" 2> /dev/null | cut -d' ' -f1)" = "$pinned" ]; then
    content=new
  fi
  # shellcheck disable=SC2012 # every name left, dot files too; the run's names have no blank or line end
  left=$(ls -A "$dir" | tr '\n' ' ')
  echo "$call fails: status $status, '$err', left: $left($content file)"
  if [ "$status" != 1 ] || [ "$err" != "pinkgen: cannot write pink3.wav: I/O error" ] ||
     [ "$left" != "pink3.wav " ] || [ "$content" != "$expected_content" ]; then
    echo "FAILED [$call]: expected status 1, the I/O error and only the $expected_content pink3.wav"
    failed=1
  fi
done
rm -rf "$work"
exit $failed
