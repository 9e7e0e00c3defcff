#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The reader's test files, made by sox from six known 16-bit samples
# (-32768, -1, 0, 1, 32767, 12345), as a recording chain writes them:
# 8-bit, 16-bit, 24-bit and 32-bit PCM (sox writes the two widest as the
# extensible format, with a fact chunk), 32- and 64-bit float (tag 3 with
# an 18-byte fmt chunk and a fact chunk), the samples in the second channel
# of a pair, and 16- and 24-bit files written to a pipe, whose sizes sox
# cannot go back to fill in.
#   tests/make_wave_files.sh FOLDER           makes them in FOLDER
#   tests/make_wave_files.sh FOLDER EXPECTED  and checks that they are the
#                                             bytes of those in EXPECTED
set -euo pipefail

out=$1
mkdir -p "$out"
raw=(-t raw -r 44100 -e signed-integer -b 16 -c 1 -L)
printf '\x00\x80\xff\xff\x00\x00\x01\x00\xff\x7f\x39\x30' > "$out/samples.raw"
# No dither: sox dithers on its own after any change of the sample size.
make_file() {
  local name=$1
  shift
  sox -D -V1 "${raw[@]}" "$out/samples.raw" "$@" "$out/$name"
}
make_file pcm8.wav -b 8
make_file pcm16.wav -b 16
make_file pcm24.wav -b 24
make_file pcm32.wav -b 32
make_file float32.wav -e floating-point -b 32
make_file float64.wav -e floating-point -b 64
sox -D -V1 "${raw[@]}" "$out/samples.raw" -b 16 -c 2 "$out/second-of-two.wav" remix 0 1
# Read from a pipe, sox cannot know the length beforehand, and written to
# one it cannot seek back to correct the sizes. The cat makes standard input
# a pipe: a redirection would give sox the file itself, which it could seek.
# shellcheck disable=SC2002 # a pipe, not the file, on purpose (above)
cat "$out/samples.raw" | sox -D -V1 "${raw[@]}" - -b 16 -t wav - | cat > "$out/pipe16.wav"
# shellcheck disable=SC2002 # as above
cat "$out/samples.raw" | sox -D -V1 "${raw[@]}" - -b 24 -t wav - | cat > "$out/pipe24.wav"
rm "$out/samples.raw"

if [ $# -ge 2 ]; then
  status=0
  for file in "$out"/*.wav; do
    name=$(basename "$file")
    if ! cmp "$file" "$2/$name"; then
      echo "$name: sox writes other bytes than tests/wave_files/$name"
      status=1
    fi
  done
  for file in "$2"/*.wav; do
    [ -f "$out/$(basename "$file")" ] || { echo "$(basename "$file") is not made here"; status=1; }
  done
  exit $status
fi
