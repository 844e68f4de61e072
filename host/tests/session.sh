#!/usr/bin/env bash
# Runs a command in the desktop session the host tests need: a private Xvfb display, HOME and XDG folders in
# a temporary folder, a private D-Bus session with its own unlocked gnome-keyring (a real Secret Service).
# Usage: host/tests/session.sh COMMAND...
set -uo pipefail

tmp=$(mktemp -d /tmp/solmarek-host-session.XXXXXX)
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
export XDG_CACHE_HOME="$tmp/home/.cache" XDG_RUNTIME_DIR="$tmp/runtime" WINEPREFIX="$tmp/wine"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

dbus-run-session -- bash -c '
  echo -n solmarek-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"
' session "$@"
