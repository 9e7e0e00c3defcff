#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The WebAssembly program for node holds two forms, plain and with SIMD128,
# and runs the SIMD one where node validates a SIMD module, else the plain
# one. A script preloaded into node records the SHA-256 of each module that
# a run instantiates: run as node runs it, the program must instantiate the
# SIMD form's module; under a node without SIMD (V8 without SSE4.1
# validates no SIMD module), the plain form's, which could not be the SIMD
# one. Each run must print the 74 lines and write the pinned file. The
# maker of the two-form file refuses a file that holds both forms already.
#   check_node_forms.sh NODE PROGRAM_JS PLAIN_JS SIMD_JS NODE_FORMS_JS CHECKSUM_FILE GOLDEN_STDOUT WORK_DIR
set -uo pipefail

# The absolute path of a file.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
node=$1 program=$(absolute "$2") plain=$(absolute "$3") simd=$(absolute "$4") forms=$(absolute "$5")
pinned=$(cut -d' ' -f1 "$6") golden=$(absolute "$7") work=$8
record=$(cd "$(dirname "$0")" && pwd)/record_wasm_module.js
failed=0
fail() {
  echo "FAILED [$1]: $2"
  failed=1
}

rm -rf "$work" && mkdir -p "$work"
# run NAME PROGRAM [NODE_OPTION]: runs it in a folder of its own; sets
# `module` to the one module it instantiated (or what it did instead).
run() {
  local name=$1 file=$2 dir=$work/$1 status=0
  mkdir -p "$dir"
  (cd "$dir" && PINKGEN_MODULE_RECORD=$dir/modules "$node" ${3:+"$3"} -r "$record" "$file" > stdout.txt 2> stderr.txt) ||
    status=$?
  module=$(cat "$dir/modules" 2> /dev/null)
  [ "$(wc -l < "$dir/modules" 2> /dev/null)" = 1 ] || module="$(wc -l < "$dir/modules" 2> /dev/null || echo no) modules"
  if [ "$status" != 0 ]; then
    fail "$name" "status $status: $(head -c 300 "$dir/stderr.txt")"
  elif ! cmp -s "$dir/stdout.txt" "$golden"; then
    fail "$name" "standard output differs from the pinned one: $(cmp "$dir/stdout.txt" "$golden" 2>&1)"
  elif [ "$(sha256sum "$dir/pink3.wav" | cut -d' ' -f1)" != "$pinned" ]; then
    fail "$name" "pink3.wav is not the pinned file"
  fi
}

run plain "$plain"
plain_module=$module
run simd "$simd"
simd_module=$module
[ "$plain_module" != "$simd_module" ] || fail forms "the plain and the SIMD form instantiate the same module"
run chosen "$program"
[ "$module" = "$simd_module" ] || fail chosen "under node with SIMD the program ran $module, not the SIMD form's module"
run without-simd "$program" --no-enable-sse4-1
[ "$module" = "$plain_module" ] || fail without-simd "under node without SIMD the program ran $module, not the plain form's module"

# A file that holds both forms already is refused, and nothing is written.
if "$node" "$forms" "$program" "$simd" "$work/again.js" 2> "$work/again.err"; then
  fail refusal "the two-form file was wrapped again"
elif ! grep -qxF "Error: $program already holds both forms" "$work/again.err" ||
     compgen -G "$work/again.js*" > /dev/null; then
  fail refusal "$(head -c 300 "$work/again.err"); left: $(cd "$work" && ls -d again.js* 2> /dev/null)"
fi
[ "$failed" = 0 ] && echo "the SIMD form where node has SIMD, the plain one where it has not; both forms refused again"
rm -rf "$work"
exit $failed
