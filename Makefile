# Top-level commands: make test, make demo, make bench, make asan, make tsan, make fuzz.
JOBS ?= $(shell nproc)
# Seconds each fuzz harness runs: briefly in make test, longer with make fuzz.
FUZZ_SECONDS ?= 2
FUZZ_LONG_SECONDS ?= 600

.PHONY: all deps demo-deps test demo bench asan tsan fuzz-build fuzz clean

all: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTERVO_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS)

deps:
	@bash tools/install-deps.sh

# Only what make demo builds and runs: the build packages, and ImageMagick for the side-by-side picture.
demo-deps:
	@bash tools/install-deps.sh --demo

test: all fuzz-build
	cd build && ctest --output-on-failure -j $(JOBS)
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

# The libFuzzer harnesses of tests/fuzz, built by clang in their own folder.
fuzz-build: deps
	cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	bash tools/run-fuzzers.sh build-fuzz $(FUZZ_LONG_SECONDS)

# The 16-bit distortion chart through the effect: a 1-Parameter lens applied, then removed again.
DEMO_LENS = --set Type=1-Parameter --set RadialK1=-0.1 --set FilmBackWidth=36 --set FilmBackHeight=20.25 \
	--set FocalDistance=25 --set "Size mode=Comp size"

# Builds only what the demo runs: the module (with its property list) and lenshost. The side-by-side picture is
# ImageMagick's, made where it is installed.
demo: demo-deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS) --target tervoLens lenshost
	@mkdir -p build/demo
	@build/host/lenshost --quiet --chart grid --size 1920x1080 --depth 16 $(DEMO_LENS) --set "Operation=Apply distortion" \
		--save-input build/demo/chart.png --output build/demo/apply.png
	@build/host/lenshost --quiet --input build/demo/apply.png $(DEMO_LENS) --set "Operation=Remove distortion" \
		--output build/demo/remove.png
	@rm -f build/demo/side-by-side.png
	@if command -v convert-im6.q16 >/dev/null; then \
		convert-im6.q16 build/demo/chart.png build/demo/apply.png build/demo/remove.png +append +repage \
			build/demo/side-by-side.png && echo build/demo/side-by-side.png; \
	else echo "no build/demo/side-by-side.png: ImageMagick (convert-im6.q16) is not installed"; fi

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTERVO_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTERVO_TESTS=ON -DTERVO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# The concurrency tests (those whose names speak of threads) under ThreadSanitizer, built by clang, with no
# suppressions: among them the effect rendering frames on several threads through the stand-in host and through
# lenshost --threads, and the host's files made on threads. The close-failure tests replace close() for their program
# and so are not among these programs. TSAN_FILTER='*' runs the programs whole.
TSAN_TESTS ?= test_vekmath_common test_vekmath_io test_image_projective_warp test_bsc test_plugins_tervoLens test_host
TSAN_FILTER ?= *Thread*
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVO_TESTS=ON -DTERVO_TSAN=ON \
		-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 >/dev/null
	cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)
	@for t in $(TSAN_TESTS); do \
		TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/$$t --gtest_filter='$(TSAN_FILTER)' --gtest_brief=1 \
			|| exit 1; done

clean:
	rm -rf build build-bench build-asan build-tsan build-fuzz
