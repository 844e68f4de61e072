#!/usr/bin/env bash
# The release preset refuses to configure without an https service origin and an update key; with both it
# configures. Usage: release_preset_test.sh SOURCE_DIR
set -uo pipefail
src=${1:?usage: release_preset_test.sh SOURCE_DIR}
tmp=$(mktemp -d /tmp/solmarek-release-preset.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
key=$(printf 'untrusted comment: minisign public key 0123456789ABCDEF\nRWQBI0VniavN7zBmKmvBUexS7RlFw1SWoGLTQdXBIG6MvKQcBkwLe4r5\n' | base64 -w0)
failed=0
# expect OUTCOME MESSAGE ARGS...: configures with the release preset and checks the outcome and message.
expect() {
  local outcome=$1 message=$2 dir
  shift 2
  dir=$(mktemp -d "$tmp/b.XXXX")
  if (cd "$src" && cmake --preset release -B "$dir" "$@") >"$dir.log" 2>&1; then got=configured; else got=refused; fi
  if [ "$got" != "$outcome" ] || ! grep -qF -- "$message" "$dir.log"; then
    echo "FAIL: $* -> $got (expected $outcome with \"$message\")"
    tail -5 "$dir.log"
    failed=1
  else
    echo "ok: $* -> $got"
  fi
}
expect refused "must be an https origin" -DSOLMAREK_UPDATE_PUBKEY="$key"
expect refused "must be an https origin" -DSOLMAREK_SERVICE_ORIGIN=http://solmarek.example -DSOLMAREK_UPDATE_PUBKEY="$key"
expect refused "SOLMAREK_UPDATE_PUBKEY must be" -DSOLMAREK_SERVICE_ORIGIN=https://solmarek.example
expect refused "SOLMAREK_UPDATE_PUBKEY must be" -DSOLMAREK_SERVICE_ORIGIN=https://solmarek.example -DSOLMAREK_UPDATE_PUBKEY=abc
expect refused "SOLMAREK_UPDATE_ENDPOINT must be" -DSOLMAREK_SERVICE_ORIGIN=https://solmarek.example \
  -DSOLMAREK_UPDATE_PUBKEY="$key" -DSOLMAREK_UPDATE_ENDPOINT=http://solmarek.example/quillon-updater.json
expect configured "Build files have been written" -DSOLMAREK_SERVICE_ORIGIN=https://solmarek.example \
  -DSOLMAREK_UPDATE_PUBKEY="$key" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# The Windows release build turns the engine's context menu, accelerator keys and developer tools off: the
# view settings are compiled for a release there.
if [ -f "$src/webview2.cmake" ]; then
  commands=$(ls -d "$tmp"/b.*/compile_commands.json | tail -n 1)
  if python3 - "$commands" <<'PY'
import json, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/view_config.cpp")]
sys.exit(0 if entries and all("-DSOLMAREK_RELEASE_BUILD" in e["command"] for e in entries) else 1)
PY
  then
    echo "ok: the release build's view settings are compiled for a release"
  else
    echo "FAIL: the release build's view settings are not compiled for a release ($commands)"
    failed=1
  fi
fi
exit $failed
