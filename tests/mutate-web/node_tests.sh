#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The node group's tests, once per mutant: makes the two-form program again
# with os/node_forms.js (whose mutants run only then), and runs the tests of
# the forms, the node host's signals and node's flushes on it.
#   node_tests.sh BUILD_DIR
set -uo pipefail
tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
node os/node_forms.js "$tree/pinkgen-plain.js" "$tree/pinkgen-simd.js" "$work/pinkgen.js" || exit 1
bash tests/check_node_forms.sh node "$work/pinkgen.js" "$tree/pinkgen-plain.js" "$tree/pinkgen-simd.js" \
     os/node_forms.js docs/pink3.wav.sha256 tests/golden/stdout.txt "$work/forms" || status=1
bash tests/check_node_signals.sh node "$work/pinkgen.js" docs/pink3.wav.sha256 "$work/signals" || status=1
bash tests/check_node_flushes.sh node "$work/pinkgen.js" docs/pink3.wav.sha256 "$work/flushes" || status=1
exit $status
