# Thin wrapper over CMake.  `make demo` builds the programs and runs the
# bundled examples; `make check` builds and runs every test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
CXX_CHECK ?= g++
# ctest, then why each skipped test skipped (ctest itself shows only
# "Skipped"); the status is ctest's.
CTEST = ctest --output-on-failure -j $(JOBS)
SKIP_REASONS = bash $(CURDIR)/tools/skip_reasons.sh .

.PHONY: demo check sanitize tsan build clean

build:
	@bash tools/deps.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DGEDCOM_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash examples/run.sh $(BUILD)

check:
	@bash tools/deps.sh
	cmake -S . -B build-check -DCMAKE_CXX_COMPILER=$(CXX_CHECK) -DCMAKE_BUILD_TYPE=Debug >/dev/null
	cmake --build build-check -j $(JOBS)
	cd build-check && { $(CTEST); s=$$?; $(SKIP_REASONS); exit $$s; }

sanitize:
	@bash tools/deps.sh
	cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DGEDCOM_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && { $(CTEST); s=$$?; $(SKIP_REASONS); exit $$s; }

# Every test under ThreadSanitizer (the background reader and writers,
# the workers, the registry read by several threads, every run of the
# programs), and both programs on 50 MB bench inputs (tests/tsan_bench.sh);
# the first report fails its test.
tsan:
	@bash tools/deps.sh
	cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DGEDCOM_TSAN=ON >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && { TSAN_OPTIONS=halt_on_error=1 $(CTEST); s=$$?; $(SKIP_REASONS); exit $$s; }

clean:
	rm -rf build build-check build-asan build-tsan build-fuzz

# Benchmark: optimised build, generated inputs, timings (see bench/).
.PHONY: bench
bench:
	@bash bench/run.sh
