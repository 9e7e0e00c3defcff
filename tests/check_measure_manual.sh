#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The forms that pinkgen-measure's manual page documents, which scripts read,
# against what the program writes: the CSV's header row as the page gives
# it, and each summary line in the form the page gives it (its N, X, +P.P
# and K standing for the numbers). The recording is the file itself, through
# no chain at all, so the values are known too: segment 0 at sample 0, the
# file's own clock, upright, in the one channel, and 32 rows, segments 0 to
# 31 of bands full and 1 to 31, each at a level of 0.00 dB with nothing
# clipped; status 0.
#   tests/check_measure_manual.sh PAGE GROFF PINKGEN MEASURE WORK_DIR
set -euo pipefail

page=$1 groff=$2 pinkgen=$3 measure=$4 work_dir=$5
failures=0
fail() {
  echo "FAILED: $1"
  failures=$((failures + 1))
}

rm -rf "$work_dir" && mkdir -p "$work_dir"
"$groff" -man -Tascii -P-cbou "$page" > "$work_dir/page.txt"
(cd "$work_dir" && "$pinkgen" > /dev/null)
status=0
(cd "$work_dir" && "$measure" pink3.wav --csv measure.csv > stdout.txt 2> stderr.txt) || status=$?
[ "$status" = 0 ] || fail "pinkgen-measure on pink3.wav exited with $status: $(head -c 300 "$work_dir/stderr.txt")"

# The page's header row, as it renders.
header=$(sed -n 's/^ *\(segment,band,[a-z_,]*\) *$/\1/p' "$work_dir/page.txt")
[ -n "$header" ] || fail "the manual page gives no CSV header row"
[ "$(head -1 "$work_dir/measure.csv" 2> /dev/null)" = "$header" ] ||
  fail "the CSV's first line is '$(head -1 "$work_dir/measure.csv" 2> /dev/null)', the manual page's header row '$header'"

# Each summary form of the page as a pattern: its placeholders become the
# numbers they stand for, the rest stands for itself.
form_pattern() {
  printf '%s' "$1" | sed -e 's/[][().*^$\\]/\\&/g' -e 's/+P\\\.P/[+-][0-9]+\\.[0-9]/' \
    -e 's/: N /: [0-9]+ /' -e 's/(X /(-?[0-9]+\\.?[0-9]* /' -e 's/: K$/: [0-9]+(,[0-9]+)*/'
}
for key in delay clock channel; do
  form=$(sed -n "s/^ *\($key: .*\) *$/\1/p" "$work_dir/page.txt" | head -1 | sed 's/ *$//')
  [ -n "$form" ] || { fail "the manual page documents no '$key:' line"; continue; }
  pattern=$(form_pattern "$form")
  line=$(grep "^$key: " "$work_dir/stdout.txt" || true)
  if ! printf '%s\n' "$line" | grep -Eqx "$pattern"; then
    fail "the summary's line '$line' is not in the manual page's form '$form'"
  fi
done
forms=$(sed -n 's/^ *\(polarity: .*\) or \(polarity: .*\) *$/\1|\2/p' "$work_dir/page.txt" | sed 's/ *$//')
[ -n "$forms" ] || fail "the manual page documents no 'polarity:' lines"
line=$(grep '^polarity: ' "$work_dir/stdout.txt" || true)
printf '%s\n' "$line" | grep -Eqx "$forms" || fail "the summary's line '$line' is not one of '$forms'"

# The values for the file itself.
for expected in '^delay: 0 samples \(0(\.0+)? ms\)$' '^clock: \+0\.0 ppm$' '^polarity: normal$' '^channel: 1$'; do
  grep -Eq "$expected" "$work_dir/stdout.txt" || fail "no summary line matches $expected"
done
rows=$(awk -F, 'NR > 1 {
    band = NR == 2 ? "full" : NR - 2
    if ($1 != NR - 2 || $2 != band || $4 != "0.00" || $8 != "0") { print "row " NR - 1 ": " $0; bad = 1; exit }
    ++n
  } END { if (!bad && n != 32) print n + 0 " rows" }' "$work_dir/measure.csv" 2> /dev/null || echo "no CSV")
[ -z "$rows" ] || fail "the CSV of the file itself, at 0.00 dB in all 32 rows with nothing clipped: $rows"

if [ "$failures" -gt 0 ]; then
  echo "--- standard output:"
  head -50 "$work_dir/stdout.txt"
  exit 1
fi
rm -rf "$work_dir"
echo "the CSV's header row and the summary's lines are in the manual page's forms"
