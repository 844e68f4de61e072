#!/usr/bin/env bash
# Cross-compiles the Windows platform services and their tests into build/host-windows/ with mingw-w64.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host-windows"
"$root/host/windows/deps/build.sh"
"$root/host/windows/sdk/restore.sh"
cmake -S "$root/host/windows" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/host/windows/mingw-toolchain.cmake" >/dev/null
cmake --build "$build" -j2 --target windows_tests
