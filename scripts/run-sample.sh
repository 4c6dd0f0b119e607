#!/usr/bin/env bash
# Builds the cvnvf binary alone (build/cvnvf, not the tests) and runs it on a temporary copy of
# the bundled sample project (sample/); the original sample is never touched. Prints the report
# and the files left in the copy.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target cvnvf
work=$(mktemp -d "${TMPDIR:-/tmp}/cvnvf-sample.XXXXXX")
cp -a sample/. "$work/"
echo "== converting a copy of sample/ in $work"
status=0
(cd "$work" && "$OLDPWD/build/cvnvf") || status=$?
echo "== exit status $status; files now in $work:"
(cd "$work" && find . -type f | sort)
exit "$status"
