#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/dist refuses what it cannot archive: a wrong use (status 2), a
# folder that is no git checkout, a checkout without a commit, and one whose
# CMakeLists.txt has no version (status 1), each with its reason, and none
# making OUTPUT_DIR. Each row copies tools/dist into a tree of its own.
#   check_dist_refusals.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
# No repository above the work folder is taken for the tree's own.
export GIT_CEILING_DIRECTORIES=$work
failures=0
# row NAME STATUS MESSAGE SETUP ARGS...: SETUP prepares the tree (in it).
row() {
  local name=$1 expected=$2 message=$3 setup=$4 status=0
  shift 4
  rm -rf "$work/tree" "$work/out" && mkdir -p "$work/tree/tools"
  cp "$source_dir/tools/dist" "$work/tree/tools/"
  (cd "$work/tree" && eval "$setup")
  (cd "$work" && tree/tools/dist "$@") > /dev/null 2> "$work/err" || status=$?
  local fault=""
  [ "$status" -eq "$expected" ] || fault="exit status $status, not $expected"
  grep -Fq -- "$message" "$work/err" || fault+="${fault:+; }no \"$message\""
  [ ! -e "$work/out" ] || fault+="${fault:+; }it made OUTPUT_DIR"
  if [ -n "$fault" ]; then
    echo "FAIL: $name: $fault"; sed 's/^/    /' "$work/err"; failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
commit='git init -q . && git add -A && git -c user.name=t -c user.email=t@example.org commit -qm t'
row "no OUTPUT_DIR" 2 "usage: tools/dist OUTPUT_DIR" ":"
row "two OUTPUT_DIRs" 2 "usage: tools/dist OUTPUT_DIR" ":" out other
row "an empty OUTPUT_DIR" 2 "usage: tools/dist OUTPUT_DIR" ":" ""
row "no git checkout" 1 "is not a git checkout" "echo 'project(pinkgen VERSION 1.0.0)' > CMakeLists.txt" out
row "a checkout without a commit" 1 "the checkout has no commit yet" "git init -q ." out
row "no version" 1 "no version in CMakeLists.txt" "echo 'project(pinkgen)' > CMakeLists.txt && $commit" out
rm -rf "$work"
[ "$failures" -eq 0 ] || exit 1
