#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests in a normal build, again under
# AddressSanitizer and UndefinedBehaviorSanitizer, again cross-built for Windows and run under
# wine, then a short bounded run of each fuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== build and test (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== build and test (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCVNVF_SANITIZE=ON >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== build and test (ThreadSanitizer): the unit tests, the parallel end-to-end tests, a generated tree"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCVNVF_TSAN=ON >/dev/null
cmake --build build-tsan
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# ThreadSanitizer runs a thread of its own in every process, and a process with more than one
# thread cannot enter a user namespace: the full-disk test, which mounts a small tmpfs in one,
# runs in the other builds only.
build-tsan/cvnvf_unit_tests --gtest_brief=1 --gtest_filter='-CompoundFile.CommitOnAFullDisk*'
# The thread-count test converts four 17 MB forms three times: the pool's parts are covered by
# the unit tests here, and the count by the other builds.
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^(Parallel|Batch|ConcurrentRuns|Interrupt|CheckMode|DiffMode)\.' \
  -E 'TheJobCountBoundsEveryThreadOfTheRun'
scripts/tsan-tree.sh build-tsan/cvnvf
unset TSAN_OPTIONS

echo "== cross build for Windows, tests under wine"
scripts/build-windows.sh --test

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz (bounded; full output in fuzz.log)"
  if ! scripts/fuzz.sh "${CVNVF_FUZZ_SECONDS:-120}" >fuzz.log 2>&1; then
    tail -n 60 fuzz.log
    echo "fuzzing found a failure"
    exit 1
  fi
  grep -E '^== |^Done |stat::(number_of_executed_units|peak_rss_mb)' fuzz.log
fi
