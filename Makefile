# Top-level commands: make test, make demo, make bench, make asan, make tsan, make fuzz.
JOBS ?= $(shell nproc)
# Seconds each fuzz harness runs: briefly in make test, longer with make fuzz.
FUZZ_SECONDS ?= 2
FUZZ_LONG_SECONDS ?= 600

.PHONY: all deps test demo bench asan tsan fuzz-build fuzz clean

all: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTERVO_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS)

deps:
	@bash tools/install-deps.sh

test: all fuzz-build
	cd build && ctest --output-on-failure -j $(JOBS)
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# The libFuzzer harnesses of tests/fuzz, built by clang in their own folder.
fuzz-build: deps
	cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_LONG_SECONDS)

demo: all
	@echo "make demo: the effect's main job (rendering the test chart) arrives with the effect front end."

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTERVO_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTERVO_TESTS=ON -DTERVO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# The concurrency tests (those whose names speak of threads) under ThreadSanitizer, built by clang.
TSAN_TESTS ?= test_vekmath_common test_image_projective_warp
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVO_TESTS=ON -DTERVO_TSAN=ON \
		-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
		TSAN_OPTIONS=halt_on_error=1 build-tsan/tests/$$t --gtest_filter='*Thread*' --gtest_brief=1 || exit 1; done

clean:
	rm -rf build build-bench build-asan build-tsan build-fuzz
