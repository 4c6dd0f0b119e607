#!/usr/bin/env bash
# Builds every fuzzer with clang (ASan + UBSan + libFuzzer) and runs each on a copy of its seed
# corpus (fuzz/corpus/<name without _fuzzer>/) for its share of SECONDS (default 60). The
# targets' own standard error is closed (their report lines would drown the fuzzer's output);
# crash reports still reach the log.
# Exits non-zero when a fuzzer finds a crash, a leak, a hang or undefined behaviour.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCVNVF_FUZZ=ON >/dev/null
cmake --build build-fuzz

fuzzers=()
for source in fuzz/*_fuzzer.cpp; do
  [ -e "$source" ] || continue
  fuzzers+=("$(basename "$source" .cpp)")
done
if [ "${#fuzzers[@]}" -eq 0 ]; then
  echo "no fuzzers"
  exit 0
fi
share=$((seconds / ${#fuzzers[@]}))
[ "$share" -ge 1 ] || share=1

artifacts="build-fuzz/artifacts"
mkdir -p "$artifacts"
# The copies of the corpora go however the script ends (an interrupt too).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for name in "${fuzzers[@]}"; do
  corpus="fuzz/corpus/${name%_fuzzer}"
  work="$scratch/$name"
  mkdir "$work"
  if [ -d "$corpus" ]; then cp -R "$corpus/." "$work/"; fi
  echo "== $name: ${share}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build-fuzz/$name" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
    -artifact_prefix="$artifacts/$name-" -print_final_stats=1 "$work"; then
    echo "$name failed; reproducer in $artifacts/"
    status=1
  fi
  rm -rf "$work"
done
exit "$status"
