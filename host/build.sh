#!/usr/bin/env bash
# Configures and builds the desktop host (Release) into build/host/, packing the current client build.
# Extra arguments are passed to CMake's configure step (for example -DSOLMAREK_UPDATE_PUBKEY=...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/host"
cmake -S "$root/host" -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j2
