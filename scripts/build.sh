#!/usr/bin/env bash
# Builds cvnvf and its tests into build/ (the binary is build/cvnvf).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
