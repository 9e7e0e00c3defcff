#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs shellcheck over every shell script of the project: each file named *.sh
# and each whose first line starts sh, dash or bash, among the files git
# tracks (outside a checkout, the source tree less its build folders). A
# warning that a line must keep is switched off beside that line, with the
# reason.
#   check_shellcheck.sh SHELLCHECK SOURCE_DIR
set -euo pipefail
shellcheck=$1
cd "$2"
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  files() { git ls-files; }
else
  files() { find . \( -path './build*' -o -path ./.git -o -name node_modules \) -prune -o -type f -print | sed 's|^\./||'; }
fi
scripts=()
while IFS= read -r file; do
  [ -f "$file" ] || continue
  case $file in
    *.sh) scripts+=("$file") ;;
    *) if head -n 1 "$file" | grep -Eq '^#!.*(/|env )(ba|da)?sh( |$)'; then scripts+=("$file"); fi ;;
  esac
done < <(files)
# The finder itself: two scripts without the suffix must be among them.
for known in tools/install-deps .ci/run; do
  if [[ " ${scripts[*]} " != *" $known "* ]]; then
    echo "FAIL: $known was not found among the shell scripts: ${scripts[*]}"
    exit 1
  fi
done
echo "shellcheck ${scripts[*]}"
"$shellcheck" --external-sources "${scripts[@]}"
