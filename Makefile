# Top-level commands: make test, make demo, make bench, make asan.
JOBS ?= $(shell nproc)

.PHONY: all deps test demo bench asan clean

all: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTERVO_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS)

deps:
	@bash tools/install-deps.sh

test: all
	cd build && ctest --output-on-failure -j $(JOBS)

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

clean:
	rm -rf build build-bench build-asan
