#!/usr/bin/env bash
# Runs the cross-compiled Windows tests under Wine in a private prefix: run-tests.sh EXE [gtest arguments].
set -euo pipefail
exe=${1:?usage: run-tests.sh EXE [gtest arguments]}
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d /tmp/solmarek-wine.XXXXXX)}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
exec "$wine" "$exe" "$@"
