#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The page group's tests, once per mutant: the page test on the built
# folder and on the zip.
#   page_tests.sh BUILD_DIR
set -uo pipefail
tree=$1
status=0
for form in "folder $tree/web" "zip $(echo "$tree"/pinkgen-*-web.zip)"; do
  # shellcheck disable=SC2086 # the form and its path, two words
  node tests/web/page_test.js docs/pink3.wav.sha256 tests/golden/stdout.txt "$(command -v chromium)" $form ||
    status=1
done
exit $status
