#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a libFuzzer target for a fixed number of inputs from a fixed seed,
# so that a run is bounded and repeatable, starting from the seed files. New
# inputs go to a fresh corpus in WORK_DIR, and an input that fails is kept
# there (crash-*, timeout-*, named in the output) to be run again alone.
#   tests/run_fuzz.sh FUZZER WORK_DIR SEED_DIR RUNS
set -euo pipefail

fuzzer=$1 work=$2 seeds=$3 runs=$4
rm -rf "$work"
mkdir -p "$work/corpus"
exec "$fuzzer" -runs="$runs" -seed=1 -timeout=10 -rss_limit_mb=1024 -max_len=1024 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds"
