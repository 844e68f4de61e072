#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a new D-Bus session and an unlocked gnome-keyring whose
# files live in a temporary HOME, so the command starts with no stored key whatever ran before it.
set -uo pipefail
tmp=$(mktemp -d /tmp/solmarek-keyring.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_DATA_HOME="$tmp/.local/share" XDG_CONFIG_HOME="$tmp/.config" XDG_CACHE_HOME="$tmp/.cache"
dbus-run-session -- bash -c '
  echo -n solmarek-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  "$@"
' keyring "$@"
