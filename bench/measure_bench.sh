#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The measure on the recording it must keep up with: pink3.wav resampled to
# 48 kHz onto both channels of a 24-bit recording, 412 s and about 119 MB,
# made here by sox from the build's own pinkgen (never committed) and
# analysed by pinkgen-measure, each run pinned to one processor. Prints the
# recording's size, then the median and the range over the runs of the
# measure's cpu time (user and system), wall time and peak resident memory,
# from the system's own accounting of the process (bench/timed_run.py),
# beside the targets: at most 1 s of cpu (the median) and 64 MB (10^6
# bytes; the largest peak of the runs). The targets are
# reported, not enforced; a run that fails (the measure exits with a status
# other than 0, all 32 segments not found) fails the benchmark.
#
#   bench/measure_bench.sh [-n RUNS] [-c CPU] [-b BUILD]
#
#   -n RUNS   runs of the measure (default 5)
#   -c CPU    the processor that every run is pinned to (default 3)
#   -b BUILD  the build folder that holds pinkgen and pinkgen-measure
#             (default build)
#
# The recording is read from the page cache, where sox has just written it:
# the figures are the measure's own work, not the storage's. Everything the
# script makes, in a folder of TMPDIR, it removes again.
set -euo pipefail

runs=5 cpu=3 build=build
while getopts n:c:b: option; do
    case $option in
    n) runs=$OPTARG ;;
    c) cpu=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '/^#   bench/,/^#             (default build)/p' "$0" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
pinkgen=$build/pinkgen
measure=$build/pinkgen-measure
for program in "$pinkgen" "$measure"; do
    [[ -x $program ]] || { echo "measure_bench.sh: $program is missing (make bench builds it)" >&2; exit 2; }
done
for tool in sox python3 awk; do
    command -v "$tool" > /dev/null || { echo "measure_bench.sh: $tool is missing" >&2; exit 2; }
done
timer=$(dirname "$(realpath "$0")")/timed_run.py

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$pinkgen" > /dev/null)
# -R: the same dither on every run of the benchmark.
sox -R "$work/pink3.wav" -b 24 "$work/recording.wav" remix 1 1 rate 48k
rm "$work/pink3.wav"
echo "recording: $(soxi -r "$work/recording.wav") Hz, $(soxi -c "$work/recording.wav") channels," \
     "$(soxi -b "$work/recording.wav") bits, $(soxi -D "$work/recording.wav") s," \
     "$(stat -c %s "$work/recording.wav") bytes"

# Not timed: the run that shows what the measure found.
"$measure" "$work/recording.wav" | sed -n '/^delay: \|^clock: \|^polarity: \|^channel: /p'
for ((run = 0; run < runs; ++run)); do
    python3 "$timer" "$cpu" "$measure" "$work/recording.wav"
done | awk -v runs="$runs" '
    function median(values, count,    i, j, t) {
        for (i = 2; i <= count; ++i)
            for (j = i; j > 1 && values[j - 1] > values[j]; --j) {
                t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
            }
        return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
    }
    function range(values, count, scale, format,    i, low, high) {
        low = high = values[1]
        for (i = 2; i <= count; ++i) {
            if (values[i] < low) low = values[i]
            if (values[i] > high) high = values[i]
        }
        return sprintf(format " (" format " to " format ")", scale * median(values, count), scale * low, scale * high)
    }
    # ru_maxrss is in KiB: the peak in MB of 10^6 bytes.
    { ++n; wall[n] = $1; cpu[n] = $2 + $3; peak[n] = $4 * 1024 / 1e6; if (peak[n] > peak_max) peak_max = peak[n] }
    END {
        if (n != runs) exit 1
        cpu_median = median(cpu, n)
        printf "pinkgen-measure, %d runs on one processor:\n", n
        printf "  cpu   %s s    target at most 1 s: %s\n", range(cpu, n, 1, "%.3f"),
               cpu_median <= 1 ? "met" : "missed"
        printf "  wall  %s s\n", range(wall, n, 1, "%.3f")
        printf "  peak  %s MB   target at most 64 MB: %s\n", range(peak, n, 1, "%.1f"),
               peak_max <= 64 ? "met" : "missed"
    }'
