#!/usr/bin/env bash
# Builds cvnvf and runs it on a temporary copy of the bundled sample project (sample/); the
# original sample is never touched. Prints the report and the files left in the copy.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/cvnvf-sample.XXXXXX")
cp -a sample/. "$work/"
echo "== converting a copy of sample/ in $work"
status=0
(cd "$work" && "$OLDPWD/build/cvnvf") || status=$?
echo "== exit status $status; files now in $work:"
(cd "$work" && find . -type f | sort)
exit "$status"
