#!/usr/bin/env bash
# Builds the libFuzzer targets of the core with clang into build/host-fuzz/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build="$root/build/host-fuzz"
CC=clang CXX=clang++ cmake -S "$root/host" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSOLMAREK_BUILD_FUZZERS=ON -DSOLMAREK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2
