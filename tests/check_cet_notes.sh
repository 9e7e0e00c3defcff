#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails unless every object given, and every member of every archive given,
# carries the property note of -fcf-protection that marks its code as ready
# for indirect branch tracking and the shadow stack ("x86 feature: IBT,
# SHSTK"). The linker gives a program the note only when every object it
# links has it, so one object without it (a file compiled with flags of
# its own) takes the protection from the whole program.
#   check_cet_notes.sh READELF FILE...
set -eu
readelf=$1
shift
[ $# -gt 0 ] || { echo "FAIL: no objects to check"; exit 1; }
status=0
for file in "$@"; do
  # An archive's notes come member by member, each after "File: ARCHIVE(MEMBER)".
  "$readelf" --notes --wide "$file" | awk -v file="$file" '
    function close_object() {
      if (name != "" && !marked) { print "FAIL: " name " lacks the IBT and SHSTK property note"; bad = 1 }
      if (name != "") objects++
    }
    BEGIN { archive = file ~ /\.a$/; if (!archive) name = file }
    /^File: / { close_object(); name = substr($0, 7); marked = 0; next }
    /x86 feature: IBT, SHSTK/ { marked = 1 }
    END { close_object(); if (!objects) { print "FAIL: no object in " file; bad = 1 }; exit bad }
  ' || status=1
done
[ "$status" -eq 0 ] && echo "every object of the $# files carries the IBT and SHSTK property note"
exit "$status"
