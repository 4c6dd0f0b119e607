#!/usr/bin/env bash
# Cross-builds cvnvf for 64-bit Windows with mingw-w64 into build-windows/ (the binary is
# build-windows/cvnvf.exe, which needs no DLL beside it). With --test, also runs the unit and
# end-to-end tests there under wine, in a wine prefix of their own (build-windows/wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
# The build runs the test executables under wine to list their tests.
export WINEPREFIX="$PWD/build-windows/wine" WINEDEBUG=-all
# Debian's wine keeps its server's socket in a directory under $TMPDIR whose name the prefix
# holds (build-windows/wine/wineserver); the server leaves the directory behind when it ends.
# It is ended, and the directory removed, however the script ends.
end_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  local name
  name=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  case "$name" in
    */*) ;;
    wine-?*) rm -rf "${TMPDIR:-/tmp}/$name" ;;
  esac
}
trap end_wine EXIT
cmake --build build-windows
if [ "${1:-}" = "--test" ]; then
  # Each test is a wine process of its own; no test may hang the run. Under load wine itself
  # now and then fails to start a process (a test failed once in 0.01 s, before any of its code
  # ran, and passed in every run before and after): a failed test gets one more try, so that
  # only a test that fails twice fails the stage.
  ctest --test-dir build-windows --output-on-failure -j "$(nproc)" --timeout 300 \
    --repeat until-pass:2
fi
