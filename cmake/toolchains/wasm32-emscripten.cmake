# SPDX-License-Identifier: MIT
# WebAssembly with Debian's emscripten; node runs the programs and the tests.
#   cmake -S . -B build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-emscripten.cmake
# emscripten's own toolchain file does the work; this one names the
# processor, the node that runs what the build makes, and the modules that
# emcc's JavaScript passes need.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# emcc runs its passes with node and looks for their modules (acorn) where
# Debian puts them, which a node from elsewhere does not search: for the
# compiler checks here and for every link.
set(PINKGEN_NODE_MODULES /usr/share/nodejs)
set(ENV{NODE_PATH} ${PINKGEN_NODE_MODULES})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${PINKGEN_NODE_MODULES})

# Plain node, without the thread flag that node 20 refuses.
find_program(PINKGEN_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PINKGEN_NODE})
