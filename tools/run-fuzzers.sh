#!/usr/bin/env bash
# Runs every fuzz harness in build-fuzz/: first over its seed corpus, then fuzzing for a few seconds.
# usage: tools/run-fuzzers.sh BUILD_DIR SECONDS_PER_HARNESS
set -euo pipefail
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
# A small quarantine: the readers form large images from small files, and freed ones would pile up.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
status=0
for harness in "$build"/fuzz_*; do
  [ -x "$harness" ] || continue
  name=$(basename "$harness")
  seeds=$root/tests/fuzz/corpus/${name#fuzz_}
  # New inputs go to a scratch folder, so the seed corpus in the tree stays as committed.
  scratch=$(mktemp -d)
  log=$build/$name.log
  if "$harness" -runs=0 -artifact_prefix="$build/$name-" "$seeds" >"$log" 2>&1 &&
     "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
       -print_final_stats=1 -artifact_prefix="$build/$name-" "$scratch" "$seeds" >>"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    echo "fuzz: $name clean ($runs runs)"
  else
    echo "fuzz: $name FAILED, see $log" >&2
    grep -A12 -m1 "ERROR\|runtime error\|SUMMARY" "$log" >&2
    status=1
  fi
  rm -rf "$scratch"
done
exit $status
