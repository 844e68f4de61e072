#!/usr/bin/env bash
# Builds the host (when needed) and runs every host test: the GoogleTest tables, the Windows services under
# Wine, and the integration tests of the real host under Xvfb with a real Secret Service (tests/session.sh).
# Writes ctest's JUnit report to RESULTS_DIR/host.xml. Further arguments go to ctest (for example -R Window).
#
# When the machine allows it, the tests run in a private network namespace with only loopback up: the
# development service they start then has the build's service origin (127.0.0.1:8080) to itself.
set -uo pipefail
results=${1:?usage: host/test.sh RESULTS_DIR [ctest arguments]}
shift
mkdir -p "$results"
results=$(cd "$results" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/host"

"$root/host/build.sh" || exit 1
"$root/host/windows/build.sh" || exit 1
"$root/host/tests/fuzz/build.sh" || exit 1

run=(ctest --test-dir "$build" --output-junit "$results/host.xml" --output-on-failure -j2 "$@")
session=("$root/host/tests/session.sh")
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up 2>/dev/null || true; exec "$@"' netns "${session[@]}" "${run[@]}"
fi
echo "host tests: no private network namespace; the service tests use this machine's 127.0.0.1:8080" >&2
exec "${session[@]}" "${run[@]}"
