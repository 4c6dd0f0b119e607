#!/usr/bin/env bash
# Builds a release build with the benchmarks and runs them: loading and writing a large form,
# a whole run over a project of 1,000 forms, the time and peak memory of converting one
# large form with the real binary, and one generated 200 MB form beside cp (speed, and
# instructions per byte under callgrind on a 20 MB one), and a whole generated tree of 20,000
# files converted with the default job count and with -j1 beside cp -r and cp -r + sync.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCVNVF_BENCH=ON \
  -DCVNVF_TESTS=OFF >/dev/null
cmake --build build-bench
build-bench/cvnvf_bench --benchmark_min_time=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for objects in 1000 10000 100000; do
  rm -rf "$work"/*
  python3 bench/big_form.py build-bench/cvnvf "$work" "$objects"
done
python3 bench/single_form.py build-bench/cvnvf "$work/single" 200 3
python3 bench/single_form.py build-bench/cvnvf "$work/single" 20 3 --callgrind
python3 bench/tree_bench.py build-bench/cvnvf "$work/tree" --files 20000 --mb 200 --reps 3 --jobs 1
