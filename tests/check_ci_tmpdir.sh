#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI's check that a step left TMPDIR empty (.ci/tmpdir_check.sh), on folders
# holding what a test could leave: nothing, which passes; a dot file like a
# run's temporary file, a plain file, a folder, a name with a blank, each of
# which must fail the check and be named.
#   check_ci_tmpdir.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
# row NAME LEFT...: TMPDIR holding LEFT (a trailing / makes a folder).
row() {
  local name=$1 status=0 expected=1 entry
  shift
  [ $# -gt 0 ] || expected=0
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  for entry in "$@"; do
    case $entry in */) mkdir "$work/tmp/$entry" ;; *) : > "$work/tmp/$entry" ;; esac
  done
  # shellcheck source=.ci/tmpdir_check.sh
  (TMPDIR=$work/tmp && . "$source_dir/.ci/tmpdir_check.sh" && tmpdir_left_as_it_was "the step") \
    > "$work/out" 2>&1 || status=$?
  local fault=""
  [ "$status" -eq "$expected" ] || fault="exit status $status, not $expected"
  for entry in "$@"; do
    grep -Fxq "  ${entry%/}" "$work/out" || fault+="${fault:+; }$entry not named"
  done
  if [ -n "$fault" ]; then
    echo "FAIL: $name: $fault"; sed 's/^/    /' "$work/out"; failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
row "an empty TMPDIR passes"
row "a run's temporary file, a dot file" .pink3.wav.AbC123
row "a capture file" pinkgen-test.AbC123.out
row "a test's folder" pinkgen-test.AbC123/
row "a name with a blank, and a dot folder" "left over" .lintian/
rm -rf "$work"
[ "$failures" -eq 0 ] || exit 1
