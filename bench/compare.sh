#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process pairs: pinkgen against the FFTW job (bench/fftw_job.cpp) and
# against the same job made as durable as pinkgen, each run pinned to one
# processor, the three run in turn, N rounds a case. Prints, for each case,
# the medians of each program's cpu time (user and system), wall time and
# peak, and the medians of the round-by-round ratios: pinkgen's cpu and wall
# over the FFTW job's, and over the durable job's. The cpu yardstick is the
# FFTW job, the wall yardstick the durable one.
#
#   bench/compare.sh [-n ROUNDS] [-c CPU] [-b BUILD] [-p PINKGEN] [-w PLACES] [-m MODES]
#
#   -n ROUNDS   rounds a case (default 30)
#   -c CPU      the processor that every run is pinned to (default 3)
#   -b BUILD    the build folder that holds the programs (default build)
#   -p PINKGEN  the program to time as pinkgen (default BUILD/pinkgen; for
#               instance BUILD/pinkgen_scalar_kernels, the run without its
#               vector kernels)
#   -w PLACES   where the file is written: tmp (a new folder in the system's
#               temporary folder) and ext4 (a journaled ext4 image on a loop
#               device, mounted in a private mount namespace of this script;
#               needs root) (default "tmp ext4")
#   -m MODES    replace (pink3.wav is already there, each run replaces it)
#               and empty (each run in a new, empty folder) (default
#               "replace empty")
#
# Needs bash, python3 and awk; the ext4 place
# needs unshare, mount, mkfs.ext4 and a loop device. `make bench` builds the
# programs; the FFTW job's first run makes its wisdom (about a minute), here
# before the first round. Everything the script makes it removes again.
set -euo pipefail

rounds=30 cpu=3 build=build pinkgen='' places="tmp ext4" modes="replace empty"
while getopts n:c:b:p:w:m: option; do
    case $option in
    n) rounds=$OPTARG ;;
    c) cpu=$OPTARG ;;
    b) build=$OPTARG ;;
    p) pinkgen=$OPTARG ;;
    w) places=$OPTARG ;;
    m) modes=$OPTARG ;;
    *) sed -n '/^#   bench/,/^#               "replace/p' "$0" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
pinkgen=$(realpath "${pinkgen:-$build/pinkgen}")
job=$build/pinkgen_fftw_job
durable=$build/pinkgen_fftw_job_durable
wisdom=$build/fftw-patient.wisdom
for program in "$pinkgen" "$job" "$durable"; do
    [[ -x $program ]] || { echo "compare.sh: $program is missing (make bench builds it)" >&2; exit 2; }
done
for tool in python3 awk; do
    command -v "$tool" > /dev/null || { echo "compare.sh: $tool is missing" >&2; exit 2; }
done

# One run in the current folder, pinned, its standard output thrown away:
# prints "wall user system peak_kbytes" (bench/timed_run.py).
timer=$(dirname "$(realpath "$0")")/timed_run.py
timed_run()
{
    python3 "$timer" "$cpu" "$@"
}

# A run in the folder $1: in a new empty folder below it for the mode empty,
# removed again after the run.
run_in()
{
    local folder=$1 mode=$2
    shift 2
    if [[ $mode == empty ]]; then
        local fresh
        fresh=$(mktemp -d "$folder/run.XXXXXX")
        (cd "$fresh" && timed_run "$@")
        rm -rf "$fresh"
    else
        (cd "$folder" && timed_run "$@")
    fi
}

# The rounds of one case, then its line of medians.
measure()
{
    local place=$1 folder=$2 mode=$3 rows
    rows=$(mktemp)
    # Not counted: the wisdom (once) and, for replace, the file to replace.
    (cd "$folder" && "$job" "$wisdom" > /dev/null && "$pinkgen" > /dev/null)
    for ((round = 0; round < rounds; ++round)); do
        echo "$(run_in "$folder" "$mode" "$pinkgen") $(run_in "$folder" "$mode" "$job" "$wisdom")" \
             "$(run_in "$folder" "$mode" "$durable" "$wisdom")" >> "$rows"
    done
    rm -f "$folder/pink3.wav"
    awk -v place="$place" -v mode="$mode" '
        function median(values, count,    i, j, t) {
            for (i = 2; i <= count; ++i)
                for (j = i; j > 1 && values[j - 1] > values[j]; --j) {
                    t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
                }
            return count % 2 ? values[(count + 1) / 2] : (values[count / 2] + values[count / 2 + 1]) / 2
        }
        {
            ++n
            for (p = 0; p < 3; ++p) {
                wall[p, n] = $(4 * p + 1); cpu[p, n] = $(4 * p + 2) + $(4 * p + 3); peak[p, n] = $(4 * p + 4)
            }
            cpu_job[n] = cpu[0, n] / cpu[1, n]; wall_job[n] = wall[0, n] / wall[1, n]
            cpu_durable[n] = cpu[0, n] / cpu[2, n]; wall_durable[n] = wall[0, n] / wall[2, n]
        }
        END {
            line = sprintf("%-5s %-8s", place, mode)
            for (p = 0; p < 3; ++p) {
                for (i = 1; i <= n; ++i) { c[i] = cpu[p, i]; w[i] = wall[p, i]; k[i] = peak[p, i] }
                line = line sprintf(" %5.1f %5.1f %6d", 1000 * median(c, n), 1000 * median(w, n), median(k, n))
            }
            line = line sprintf("   %5.3f %5.3f   %5.3f %5.3f", median(cpu_job, n), median(wall_job, n),
                                median(cpu_durable, n), median(wall_durable, n))
            print line
        }' "$rows"
    rm -f "$rows"
}

# Every mode in the folder $2.
measure_place()
{
    local place=$1 folder=$2 mode
    for mode in $modes; do
        measure "$place" "$folder" "$mode"
    done
}

# The ext4 place, run by this script again inside its own mount namespace:
# the image and its mount point are new folders of the system's temporary
# folder, and the mount is seen nowhere else and goes with the namespace.
# An interrupted script removes what it made too.
scratch='' mount_point=''
clean_up()
{
    if [[ -n $mount_point ]] && mountpoint -q "$mount_point"; then
        umount "$mount_point"
    fi
    if [[ -n $scratch ]]; then
        rm -rf "$scratch"
    fi
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

ext4_place()
{
    local image=$scratch/ext4.img
    mount_point=$scratch/mnt
    mkdir "$mount_point"
    truncate -s 2G "$image"
    mkfs.ext4 -q -F "$image"
    # The loop device goes with the mount.
    mount -o loop "$image" "$mount_point"
    measure_place ext4 "$mount_point"
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pinkgen-compare.XXXXXX")
if [[ ${PINKGEN_COMPARE_IN_NAMESPACE-} == 1 ]]; then
    ext4_place
    exit
fi

echo "pinkgen: $pinkgen; pinned to processor $cpu; $rounds rounds a case; medians"
echo "                pinkgen            FFTW job           durable FFTW job    pinkgen / job   pinkgen / durable"
echo "place mode      cpu   wall  peak    cpu   wall  peak    cpu   wall  peak    cpu   wall      cpu   wall"
echo "                ms    ms    kB      ms    ms    kB      ms    ms    kB"
for place in $places; do
    case $place in
    tmp)
        measure_place tmp "$scratch"
        ;;
    ext4)
        if [[ $EUID -ne 0 ]] || ! command -v unshare > /dev/null || ! command -v mkfs.ext4 > /dev/null; then
            echo "ext4  (left out: the image is mounted as root, with unshare and mkfs.ext4)"
            continue
        fi
        PINKGEN_COMPARE_IN_NAMESPACE=1 unshare --mount --propagation private \
            bash "$0" -n "$rounds" -c "$cpu" -b "$build" -p "$pinkgen" -m "$modes"
        ;;
    *)
        echo "compare.sh: unknown place $place" >&2
        exit 2
        ;;
    esac
done
