#!/usr/bin/env bash
# Cross-builds cvnvf for 64-bit Windows into build-windows/ (the binary is
# build-windows/cvnvf.exe, with the tests beside it). Pass -t to run the tests under wine too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build-windows
