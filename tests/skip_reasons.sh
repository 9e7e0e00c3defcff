#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints each skipped test of a ctest run with the reason it gave, from the
# run's JUnit file (ctest --output-junit): the text after "SKIPPED:", or
# GoogleTest's message after "Skipped"; ctest's own summary names the tests
# but not why they skipped.
#   tests/skip_reasons.sh JUNIT_FILE
set -euo pipefail
[ -f "$1" ] || exit 0
awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function report() {
    if (skipped) printf "Skipped: %s: %s\n", name, reason == "" ? "(no reason given)" : reason
    skipped = 0; name = ""; reason = ""; after_gtest_skip = 0
  }
  /<testcase / {
    report()
    match($0, /name="[^"]*"/); name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
    skipped = ($0 ~ /status="notrun"/)
    next
  }
  /<\/testcase>/ { report(); next }
  skipped && reason == "" {
    line = unescape($0); sub(/^[ \t]*(<system-out>)?/, "", line); sub(/<\/system-out>$/, "", line)
    if (after_gtest_skip && line != "") { reason = line; next }
    if (match(line, /SKIPPED: .*/)) { reason = substr(line, RSTART + 9, RLENGTH - 9); next }
    if (line ~ /: Skipped$/) after_gtest_skip = 1
  }
  END { report() }
' "$1"
