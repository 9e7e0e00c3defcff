# Builds in build/ (Release) and runs from the current folder.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The compiler's progress, without nested make's directory lines.
MAKEFLAGS += --no-print-directory

.PHONY: run test bench portability figures package setup clean

setup:
	@tools/install-deps --test

# The program needs only the compiler and CMake; without GoogleTest the
# build leaves the tests out.
$(BUILD_DIR)/CMakeCache.txt:
	@tools/install-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

run: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target pinkgen -j $(JOBS)
	$(BUILD_DIR)/pinkgen

# Configures again, with the tests required, in case the first configure
# found no GoogleTest.
test: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --test
	cmake -S . -B $(BUILD_DIR) -DPINKGEN_REQUIRE_TESTS=ON > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -LE portability -j $(JOBS)

bench: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --bench
	cmake $(BUILD_DIR) > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	$(BUILD_DIR)/bench/pinkgen_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# A Debian package of what `cmake --install` installs, in $(BUILD_DIR).
package: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target pinkgen -j $(JOBS)
	cd $(BUILD_DIR) && cpack -G DEB

portability: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --test --portability
	cmake -S . -B $(BUILD_DIR) -DPINKGEN_REQUIRE_TESTS=ON > /dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -L portability

# The pictures in docs/, from the program's own file.
figures: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --figures
	cmake --build $(BUILD_DIR) --target pinkgen -j $(JOBS)
	/usr/bin/python3 tools/figures $(BUILD_DIR)/pinkgen docs

clean:
	rm -rf $(BUILD_DIR)
