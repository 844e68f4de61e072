#!/usr/bin/env bash
# Cross-compiles the Windows host and its tests into build/host-windows/ with mingw-w64: first the mingw
# libraries (deps/build.sh) and the WebView2 SDK (sdk/restore.sh), then the core, the Windows services,
# the WebView2 backend and the executable. Needs the Linux host build (build/host) for its client packer.
# Extra arguments are passed to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host-windows"
"$root/host/windows/deps/build.sh"
"$root/host/windows/sdk/restore.sh"
cmake -S "$root/host/windows" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/host/windows/mingw-toolchain.cmake" "$@" >/dev/null
cmake --build "$build" -j2
