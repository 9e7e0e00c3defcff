#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The segments as files of their own: runs PINKGEN in WORK_DIR, cuts its
# pink3.wav with the analysis tool's --split, and checks the 32 files against
# docs/pink3-segments.sha256, with nothing beside them but the tool's own
# copy of that list. Then cuts every segment again with the README's own sox
# command, taken from the README as a user would copy it, and checks each
# against the list's line for that segment: the list, the tool and the
# command must all agree.
#   tests/check_segments.sh SOURCE_DIR PINKGEN WORK_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
program=$2
work_dir=$3
list=$source_dir/docs/pink3-segments.sha256
rm -rf "$work_dir" && mkdir -p "$work_dir/split" "$work_dir/sox"
cd "$work_dir"
"$program" > /dev/null

/usr/bin/python3 "$source_dir/tools/pink3_analysis.py" --split pink3.wav split
(cd split && sha256sum --quiet --strict -c "$list") || { echo "the tool's files differ from $list"; exit 1; }
cmp split/pink3-segments.sha256 "$list" || { echo "the list the tool wrote beside them is not $list"; exit 1; }
written=$(find split -mindepth 1 -printf '%f\n' | sort)
if [ "$written" != "$( (awk '{print $2}' "$list"; echo pink3-segments.sha256) | sort)" ] ||
   [ "$(wc -l < "$list")" != 32 ]; then
  echo "the tool wrote other files than the 32 of $list and the list: $(echo "$written" | tr '\n' ' ')"
  exit 1
fi

# The README's line that cuts segment n with sox, run as it stands.
command=$(grep -m1 '^sox pink3\.wav ' "$source_dir/README.md") ||
  { echo "the README gives no sox command that cuts a segment"; exit 1; }
echo "README: $command"
for n in $(seq 0 31); do
  (cd sox && ln -sf ../pink3.wav pink3.wav && eval "$command") ||
    { echo "the README's sox command failed for segment $n"; exit 1; }
  made=$(find sox -name '*.wav' ! -name pink3.wav)
  [ "$(echo "$made" | wc -w)" = 1 ] || { echo "segment $n: the command made '$made'"; exit 1; }
  expected=$(sed -n "$((n + 1))p" "$list")
  [ "$(sha256sum < "$made" | cut -d' ' -f1)" = "${expected%% *}" ] ||
    { echo "segment $n cut by the README's command differs from '$expected'"; exit 1; }
  rm "$made"
done
echo "32 segments: the tool's files, the README's sox command and $(basename "$list") agree"
cd / && rm -rf "$work_dir"
