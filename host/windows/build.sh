#!/usr/bin/env bash
# Cross-compiles the Windows side and its tests into build/host-windows/ with mingw-w64: first the mingw
# libraries and the WebView2 SDK, then the core (one library) and the Windows services. Needs the Linux host
# build (build/host) for its client packer.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host-windows"
"$root/host/windows/deps/build.sh"
"$root/host/windows/sdk/restore.sh"
cmake -S "$root/host/windows" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/host/windows/mingw-toolchain.cmake" >/dev/null
cmake --build "$build" -j2 --target windows_tests core_tests
