#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Mutation testing of the project's JavaScript (make mutate-web): installs
# the mutation tool pinned here (package-lock.json, without its scripts),
# then runs it once per group of files, each with the tests that cover it
# (stryker.config.cjs), and prints each group's score. Everything it
# writes goes in OUT_DIR: the reports (GROUP.json), the sandboxes, and a
# TMPDIR of its own, which a mutant that breaks a test's clean-up may
# litter and which goes at the end.
#   run.sh OUT_DIR [GROUP ...]      (serve node page)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
shift
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(serve node page)

pinned=$(sed -n 's/^ *"@stryker-mutator\/core": "\(.*\)".*/\1/p' "$here/package.json")
installed=$(sed -n 's/^  "version": "\(.*\)".*/\1/p' "$here/node_modules/@stryker-mutator/core/package.json" 2>/dev/null || true)
if [ "$installed" != "$pinned" ]; then
  echo "mutate-web: installing the mutation tool in tests/mutate-web"
  (cd "$here" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi

export TMPDIR=$out/tmp
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
export PINKGEN_MUTATE_OUT=$out
cd "$source_dir"
status=0
for group in "${groups[@]}"; do
  echo "mutate-web: $group"
  PINKGEN_MUTATE_GROUP=$group "$here/node_modules/.bin/stryker" run "$here/stryker.config.cjs" || status=1
done
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 | wc -l)
[ "$left" = 0 ] || echo "mutate-web: the mutants left $left entries in TMPDIR; removed"
rm -rf "$TMPDIR"
# Each group's score: the mutants killed or timed out, of those tested.
for group in "${groups[@]}"; do
  [ -f "$out/$group.json" ] || continue
  node -e '
    const report = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    const counts = {};
    for (const file of Object.values(report.files))
      for (const mutant of file.mutants)
        counts[mutant.status] = (counts[mutant.status] || 0) + 1;
    const caught = (counts.Killed || 0) + (counts.Timeout || 0);
    const tested = caught + (counts.Survived || 0) + (counts.NoCoverage || 0);
    console.log(process.argv[2] + ": " + (100 * caught / tested).toFixed(1) + " % (" + JSON.stringify(counts) + ")");
  ' "$out/$group.json" "$group"
done
exit $status
