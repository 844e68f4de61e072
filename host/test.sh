#!/usr/bin/env bash
# Builds the host (when needed) and runs every host test: the GoogleTest tables and the integration tests of
# the real host under a private Xvfb display, in a private D-Bus session with its own gnome-keyring, with
# HOME and the XDG folders in a temporary folder. Writes ctest's JUnit report to RESULTS_DIR/host.xml.
set -uo pipefail
results=${1:?usage: host/test.sh RESULTS_DIR}
mkdir -p "$results"
results=$(cd "$results" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/host"

"$root/host/build.sh" || exit 1
if [ -x "$root/host/windows/build.sh" ]; then
  "$root/host/windows/build.sh" || exit 1
fi

tmp=$(mktemp -d /tmp/solmarek-host-test.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and writes it to the descriptor given.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
if [ ! -s "$tmp/display" ]; then
  echo "host tests: Xvfb did not start" >&2
  exit 1
fi

export DISPLAY=":$(cat "$tmp/display")"
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config"
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 WINEPREFIX="$tmp/wine"

dbus-run-session -- bash -c '
  echo -n solmarek-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  ctest --test-dir "$0" --output-junit "$1/host.xml" --output-on-failure -j1
' "$build" "$results"
