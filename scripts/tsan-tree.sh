#!/usr/bin/env bash
# Runs a ThreadSanitizer build of cvnvf over a generated tree at several job counts and fails
# when the sanitizer reports anything, or when a job count's result differs from one job's.
#   tsan-tree.sh BINARY
set -euo pipefail
binary=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/tree_gen.py" "$work/tree" --files 1500 --mb 6 --seed 7 >/dev/null
for jobs in 1 3 8; do
  cp -r "$work/tree" "$work/j$jobs"
  status=0
  (cd "$work/j$jobs" && "$binary" "-j$jobs" 2>"$work/err$jobs") || status=$?
  if grep -q 'ThreadSanitizer' "$work/err$jobs"; then
    grep -B2 -A40 'ThreadSanitizer' "$work/err$jobs" | head -80
    echo "ThreadSanitizer reported a race at -j$jobs"
    exit 1
  fi
  echo "$status" >"$work/status$jobs"
done
for jobs in 3 8; do
  if ! cmp -s "$work/err1" "$work/err$jobs" || ! cmp -s "$work/status1" "$work/status$jobs" ||
     ! diff -r "$work/j1" "$work/j$jobs" >/dev/null; then
    echo "-j$jobs differs from -j1"
    exit 1
  fi
done
echo "ThreadSanitizer: a tree of 1,500 files at -j1, -j3, -j8: no report, the same result"
