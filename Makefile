# SPDX-License-Identifier: MIT
# Builds in build/ (Release) and runs from the current folder.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The compiler's progress, without nested make's directory lines.
MAKEFLAGS += --no-print-directory

.PHONY: all help run test bench portability figures package package-windows package-web dist release wasm web mutate-web \
        clean

# The programs: the generator, and the measure of a recording of its file.
PROGRAMS = pinkgen pinkgen-measure

# Plain `make` builds the programs, build/pinkgen and build/pinkgen-measure,
# and writes nothing else.
all: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target $(PROGRAMS) -j $(JOBS)

help:
	@echo "make                  builds the programs, $(BUILD_DIR)/pinkgen and $(BUILD_DIR)/pinkgen-measure"
	@echo "make run              builds them and writes pink3.wav in the current folder"
	@echo "make test             builds it and runs its tests (all but the portability check)"
	@echo "make portability      builds it eight ways and compares the builds"
	@echo "make bench            runs the benchmarks"
	@echo "make package          the Debian package, in $(BUILD_DIR)"
	@echo "make package-windows  the Windows zip, in $(WINDOWS_BUILD_DIR)"
	@echo "make wasm, make web   the WebAssembly program for node, and the page"
	@echo "make figures          the pictures in docs/"
	@echo "make mutate-web       mutation testing of the JavaScript (about an hour)"
	@echo "make dist             the source archive, in $(BUILD_DIR)"
	@echo "make release          every artefact with SHA256SUMS, in $(RELEASE_DIR)"
	@echo "make clean            removes the builds"

# The program needs only the compiler and CMake; without GoogleTest the
# build leaves the tests out.
$(BUILD_DIR)/CMakeCache.txt:
	@tools/install-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

run: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target $(PROGRAMS) -j $(JOBS)
	$(BUILD_DIR)/pinkgen

# Configures again, with the tests required, in case the first configure
# found no GoogleTest.
test: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --test
	cmake -S . -B $(BUILD_DIR) -DPINKGEN_REQUIRE_TESTS=ON > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && { ctest --output-on-failure -LE portability -j $(JOBS) --output-junit test-results.xml; \
	  status=$$?; $(CURDIR)/tests/skip_reasons.sh test-results.xml; exit $$status; }

bench: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --bench
	cmake $(BUILD_DIR) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	$(BUILD_DIR)/bench/pinkgen_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bash bench/measure_bench.sh -b $(BUILD_DIR)

# A Debian package of the programs and their files, in $(BUILD_DIR); it
# builds only what the package holds.
package: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --package
	cmake --build $(BUILD_DIR) --target $(PROGRAMS) package_files -j $(JOBS)
	cd $(BUILD_DIR) && cpack -G DEB

# The Windows zip, from a static mingw-w64 build in $(WINDOWS_BUILD_DIR).
WINDOWS_BUILD_DIR ?= build-windows
package-windows:
	@tools/install-deps --windows
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DPINKGEN_BUILD_BENCH=OFF > /dev/null
	cmake --build $(WINDOWS_BUILD_DIR) --target $(PROGRAMS) package_files -j $(JOBS)
	cd $(WINDOWS_BUILD_DIR) && cpack -G ZIP

# The source archive of the tracked files, in $(BUILD_DIR).
dist:
	@tools/dist $(BUILD_DIR)

# A release, from a git checkout: the source archive, the Debian packages,
# the Windows zip and the web zip, made one after the other in their build
# folders, then copied into $(RELEASE_DIR) with their SHA256SUMS.
RELEASE_DIR ?= release
release:
	@tools/dist $(BUILD_DIR) > /dev/null
	@tools/install-deps --package --windows --wasm
	$(MAKE) package
	$(MAKE) package-windows
	$(MAKE) package-web
	@tools/release $(RELEASE_DIR) $(BUILD_DIR) $(WINDOWS_BUILD_DIR) $(WASM_BUILD_DIR)

# The check makes its own builds, and prints a line as each one ends (ctest
# would hold its output back until the end).
portability:
	@tools/install-deps --test --portability
	bash tests/portability.sh . $(abspath $(BUILD_DIR))/portability

# WebAssembly, with Debian's emscripten, in $(WASM_BUILD_DIR): the program
# for node (pinkgen.js), its tests (run there by ctest), and the page, which
# `make web` puts in $(WEB_DIR): the folder to serve as plain files, and
# pinkgen.html, the page in one file. `make package-web` makes the zip of
# both, $(WASM_BUILD_DIR)/pinkgen-1.0.0-web.zip.
WASM_BUILD_DIR ?= build-wasm
WEB_DIR ?= build-web
$(WASM_BUILD_DIR)/CMakeCache.txt:
	@tools/install-deps --wasm
	cmake -S . -B $(WASM_BUILD_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasm32-emscripten.cmake \
	      -DCMAKE_BUILD_TYPE=Release -DPINKGEN_GTEST_FROM_SOURCE=ON -DPINKGEN_WEB_DIR=$(abspath $(WEB_DIR))

wasm: $(WASM_BUILD_DIR)/CMakeCache.txt
	cmake --build $(WASM_BUILD_DIR) -j $(JOBS)

web: $(WASM_BUILD_DIR)/CMakeCache.txt
	cmake --build $(WASM_BUILD_DIR) --target web -j $(JOBS)

package-web: $(WASM_BUILD_DIR)/CMakeCache.txt
	cmake $(WASM_BUILD_DIR) > /dev/null
	cmake --build $(WASM_BUILD_DIR) --target package_web -j $(JOBS)

# Mutation testing of the JavaScript, outside `make test` and CI: each
# group of files (serve, node, page; MUTATE_GROUPS) is mutated in a sandbox
# with the tests that cover it, MUTATE_JOBS mutants at a time; the reports
# and the run's own TMPDIR go in $(MUTATE_DIR).
MUTATE_DIR ?= build-mutate-web
MUTATE_JOBS ?= 2
MUTATE_GROUPS ?=
mutate-web:
	@tools/install-deps --wasm --page-test
	PINKGEN_MUTATE_JOBS=$(MUTATE_JOBS) bash tests/mutate-web/run.sh $(MUTATE_DIR) $(MUTATE_GROUPS)

# The pictures in docs/, from the program's own file.
figures: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --figures
	cmake --build $(BUILD_DIR) --target pinkgen -j $(JOBS)
	/usr/bin/python3 tools/figures $(BUILD_DIR)/pinkgen docs

# Every build folder, and the sanitizer build and log that CI leaves.
clean:
	rm -rf $(BUILD_DIR) $(WASM_BUILD_DIR) $(WEB_DIR) $(WINDOWS_BUILD_DIR) $(RELEASE_DIR) $(MUTATE_DIR) build-sanitize \
	       build-sanitize.log
