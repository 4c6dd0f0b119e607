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
# Fails when the sanitizer reported anything in the file.
check_report() {
  if grep -q 'ThreadSanitizer' "$1"; then
    grep -B2 -A40 'ThreadSanitizer' "$1" | head -80
    echo "ThreadSanitizer reported a race ($2)"
    exit 1
  fi
}
for jobs in 1 3 8; do
  cp -r "$work/tree" "$work/j$jobs"
  # The check first, on the unconverted tree: its directories keep their changes in memory.
  status=0
  (cd "$work/j$jobs" && "$binary" -n "-j$jobs" >"$work/list$jobs" 2>"$work/checkerr$jobs") ||
    status=$?
  check_report "$work/checkerr$jobs" "check at -j$jobs"
  echo "$status" >>"$work/list$jobs"
  status=0
  (cd "$work/j$jobs" && "$binary" "-j$jobs" 2>"$work/err$jobs") || status=$?
  check_report "$work/err$jobs" "-j$jobs"
  echo "$status" >"$work/status$jobs"
done
for jobs in 3 8; do
  if ! cmp -s "$work/err1" "$work/err$jobs" || ! cmp -s "$work/status1" "$work/status$jobs" ||
     ! cmp -s "$work/list1" "$work/list$jobs" || ! cmp -s "$work/checkerr1" "$work/checkerr$jobs" ||
     ! diff -r "$work/j1" "$work/j$jobs" >/dev/null; then
    echo "-j$jobs differs from -j1"
    exit 1
  fi
done
echo "ThreadSanitizer: a tree of 1,500 files checked and converted at -j1, -j3, -j8: no report, the same result"
