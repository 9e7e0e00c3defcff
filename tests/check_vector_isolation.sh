#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails if a program's code outside the vector families' own files holds a
# vector (VEX or EVEX encoded) instruction, which a processor without that
# family would fault on. An inline function or template that a family's
# file instantiates can be kept by the linker as that file's copy for every
# caller; the families' files give everything internal linkage, and this
# checks that they do, and that no such copy reached the program.
#   check_vector_isolation.sh OBJDUMP NM PROGRAM "FAMILY_OBJECT;..."
set -eu
objdump=$1 nm=$2 program=$3
family_objects=$(printf '%s' "$4" | tr ';' ' ')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The families' functions: all local. One with external linkage could be
# merged with another file's copy.
: > "$work/local"
for object in $family_objects; do
  "$nm" --defined-only "$object" > "$work/symbols"
  if awk '$2 ~ /^[TWVu]$/ { print FILENAME ": " $3; found = 1 } END { exit !found }' "$work/symbols"; then
    echo "FAIL: $object defines functions with external linkage (above)"
    exit 1
  fi
  awk '$2 == "t" { print $3 }' "$work/symbols" >> "$work/local"
done
if [ ! -s "$work/local" ]; then
  echo "FAIL: no functions found in $family_objects"
  exit 1
fi

# The program's functions that hold a vector instruction (GNU objdump puts a
# tab after the address, llvm-objdump spaces and a tab).
"$objdump" -d --no-show-raw-insn "$program" |
  awk '/^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); next }
       /^ *[0-9a-f]+:[ \t]+v[a-z0-9]+/ { if (!(name in seen)) { seen[name] = 1; print name } }' > "$work/vector"
if [ ! -s "$work/vector" ]; then
  echo "FAIL: no vector instruction at all in $program: the check would see nothing"
  exit 1
fi
outside=$(sort -u "$work/vector" | grep -vxF -f "$work/local" || true)
if [ -n "$outside" ]; then
  echo "FAIL: vector instructions outside the vector families' files, in:"
  printf '%s\n' "$outside"
  exit 1
fi
echo "vector instructions only in the families' own functions ($(sort -u "$work/vector" | wc -l) of them)"
