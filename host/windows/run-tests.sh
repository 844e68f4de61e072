#!/usr/bin/env bash
# Runs the cross-compiled Windows tests under Wine in a private prefix: run-tests.sh EXE [gtest arguments].
# With SOLMAREK_WINE_CHECKED_HEAP=1 the run uses Wine's checked heap (freed blocks poisoned, every heap
# call validated), the nearest mingw has to an address sanitizer; any heap error it reports fails the run.
set -euo pipefail
exe=${1:?usage: run-tests.sh EXE [gtest arguments]}
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d /tmp/solmarek-wine.XXXXXX)}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ "${SOLMAREK_WINE_CHECKED_HEAP:-}" != 1 ]; then
  exec "$wine" "$exe" "$@"
fi
log=$(mktemp /tmp/solmarek-wine-heap.XXXXXX)
trap 'rm -f "$log"' EXIT
status=0
WINEDEBUG=-all,warn+heap "$wine" "$exe" "$@" 2> >(tee "$log" >&2) || status=$?
wait
if grep -q "^[0-9a-f]*:err:heap\|err:heap:" "$log"; then
  echo "run-tests: the checked heap reported errors" >&2
  exit 1
fi
exit $status
