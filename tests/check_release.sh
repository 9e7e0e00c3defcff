#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/release on stand-ins for the artefacts (small files of their names):
# with all of them, OUTPUT_DIR gets each and a SHA256SUMS that lists exactly
# them and checks; without one, it fails naming the missing file and the
# make target that makes it, and makes no OUTPUT_DIR.
#   check_release.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
version=$(sed -n 's/^project(pinkgen VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture 2> /dev/null || echo amd64)
mkdir -p "$work/build" "$work/windows" "$work/wasm"
for file in build/pinkgen-$version.tar.gz build/pinkgen_${version}_$arch.deb build/pinkgen-analysis_${version}_all.deb \
            windows/pinkgen-$version-win64.zip wasm/pinkgen-$version-web.zip; do
  echo "$file" > "$work/$file"
done
release() { "$source_dir/tools/release" "$work/out" "$work/build" "$work/windows" "$work/wasm"; }

release > /dev/null
expected=$(for file in "$work"/build/* "$work"/windows/* "$work"/wasm/*; do basename "$file"; done | sort)
listed=$(awk '{print $2}' "$work/out/SHA256SUMS" | sort)
if [ "$listed" != "$expected" ] || ! (cd "$work/out" && sha256sum --quiet --strict -c SHA256SUMS); then
  echo "FAIL: SHA256SUMS lists, or checks, other than the five artefacts:"
  cat "$work/out/SHA256SUMS"
  exit 1
fi
echo "ok: the five artefacts and their SHA256SUMS"

rm -rf "$work/out" "$work/wasm/pinkgen-$version-web.zip"
status=0
release > /dev/null 2> "$work/err" || status=$?
if [ "$status" -ne 1 ] || ! grep -Fq "pinkgen-$version-web.zip is missing (make package-web makes it)" "$work/err" ||
   [ -e "$work/out" ]; then
  echo "FAIL: without the web zip, status $status, OUTPUT_DIR $([ -e "$work/out" ] && echo made || echo not made):"
  cat "$work/err"
  exit 1
fi
echo "ok: a missing artefact, named with its make target"
rm -rf "$work"
