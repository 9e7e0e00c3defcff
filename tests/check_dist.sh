#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the source archive (tools/dist), checks that it holds exactly the
# files git tracks, under one folder, unpacks it into WORK_DIR and runs
# `make run` in the unpacked tree: it must build there and write the pinned
# file. Outside a git checkout (such as an unpacked archive) it skips.
#   tests/check_dist.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work_dir=$2
if ! git -C "$source_dir" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  echo "SKIPPED: $source_dir is not a git checkout, so the archive's files are unknown"
  exit 0
fi
rm -rf "$work_dir" && mkdir -p "$work_dir"
# The unpacked tree builds on its own, not as part of a make that runs the tests.
unset MAKEFLAGS MAKELEVEL MFLAGS
archive=$("$source_dir/tools/dist" "$work_dir")
name=$(basename "$archive" .tar.gz)

# Tracked files that the worktree has deleted are not in the archive.
diff <(tar -tzf "$archive" | grep -v '/$' | sed "s|^$name/||" | sort) \
     <(git -C "$source_dir" ls-files | while IFS= read -r f; do [ -e "$source_dir/$f" ] && echo "$f"; done | sort) \
  || { echo "the archive's files differ from the tracked files (< archive, > tracked)"; exit 1; }

tar -xzf "$archive" -C "$work_dir"
tree=$work_dir/$name
# The compiler's lines only when the build fails. Its own build folder: a
# BUILD_DIR given to the make that runs the tests reaches this one through
# the environment.
if ! make -C "$tree" run JOBS=2 BUILD_DIR=build > "$work_dir/make-run.log" 2>&1; then
  tail -30 "$work_dir/make-run.log"
  echo "make run failed in the unpacked archive"
  exit 1
fi
read -r expected _ < "$source_dir/docs/pink3.wav.sha256"
read -r actual _ < <(sha256sum "$tree/pink3.wav")
if [ "$actual" != "$expected" ]; then
  echo "make run in the unpacked archive wrote SHA-256 $actual"
  exit 1
fi
echo "$name.tar.gz: $(tar -tzf "$archive" | grep -vc '/$') files; make run there writes the pinned file"
rm -rf "$work_dir"
