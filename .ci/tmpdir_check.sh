# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run: the check that TMPDIR is as empty as it was at the
# start. `ls -A` shows dot files too: the likeliest litter of a run is its
# temporary file, .pink3.wav.XXXXXX.
#   tmpdir_left_as_it_was WHAT    exits 1, naming what WHAT left, unless TMPDIR is empty
tmpdir_left_as_it_was() {
  local left
  left=$(ls -A "$TMPDIR")
  if [ -n "$left" ]; then
    echo "CI: $1 left in TMPDIR:"
    echo "$left" | head -20 | sed 's/^/  /'
    exit 1
  fi
}
