# Builds in build/ (Release) and runs from the current folder.
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test bench portability setup clean

setup:
	@tools/install-deps

$(BUILD_DIR)/CMakeCache.txt:
	@tools/install-deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

run: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) --target pinkgen -j $(JOBS)
	$(BUILD_DIR)/pinkgen

test: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -LE portability -j $(JOBS)

bench: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --bench
	cmake $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	$(BUILD_DIR)/bench/pinkgen_bench

portability: $(BUILD_DIR)/CMakeCache.txt
	@tools/install-deps --portability
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -L portability

clean:
	rm -rf $(BUILD_DIR)
