#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page's programs, both forms of pinkgen and the measure, started by
# node as a user might start the web zip's site/pinkgen.js: each must refuse
# with status 1, one line naming the page and its node program, and write
# nothing.
#   check_page_program_node.sh NODE WEB_DIR WORK_DIR
set -euo pipefail
node=$1 web_dir=$2 work=$3
rm -rf "$work"
mkdir -p "$work/run"
for form in pinkgen.js pinkgen-simd.js pinkgen-measure.js; do
  node_program=build-wasm/pinkgen.js
  [ "$form" = pinkgen-measure.js ] && node_program=build-wasm/pinkgen-measure.js
  status=0
  (cd "$work/run" && "$node" "$web_dir/$form" > "$work/out" 2> "$work/err") || status=$?
  if [ "$status" -ne 1 ] || [ -s "$work/out" ] || [ "$(wc -l < "$work/err")" -ne 1 ] ||
     ! grep -q 'open pinkgen.html' "$work/err" || ! grep -q "node $node_program" "$work/err"; then
    echo "FAIL: node $form exited with $status, printing:"
    cat "$work/out" "$work/err"
    exit 1
  fi
  if [ -n "$(ls -A "$work/run")" ]; then
    echo "FAIL: node $form left: $(ls -A "$work/run")"
    exit 1
  fi
  echo "node $form: $(cat "$work/err")"
done
rm -rf "$work"
