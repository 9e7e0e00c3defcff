#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The segment table's checked-in forms in docs/ (the label track, the CSV and
# ffmpeg's chapters) are what the analysis tool prints, byte for byte.
#   tests/check_markers.sh SOURCE_DIR
set -uo pipefail
source_dir=$(cd "$1" && pwd)
status=0
for pair in --labels:pink3-labels.txt --csv:pink3-segments.csv --chapters:pink3-chapters.txt; do
  option=${pair%%:*} file=$source_dir/docs/${pair#*:}
  if ! /usr/bin/python3 "$source_dir/tools/pink3_analysis.py" "$option" | diff -u "$file" - ; then
    echo "docs/${pair#*:} is not what pink3_analysis.py $option prints (- checked in, + printed)"
    status=1
  fi
done
exit $status
