#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures the WebAssembly tree in BUILD_DIR and builds TARGET: in the
# mutation tool's sandbox, from its mutated files.
#   build.sh BUILD_DIR TARGET
set -euo pipefail
cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-emscripten.cmake -DCMAKE_BUILD_TYPE=Release \
      -DPINKGEN_GTEST_FROM_SOURCE=ON > /dev/null
cmake --build "$1" --target "$2" -j "${PINKGEN_MUTATE_BUILD_JOBS:-4}" > /dev/null
