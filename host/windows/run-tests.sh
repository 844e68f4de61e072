#!/usr/bin/env bash
# Runs the cross-compiled Windows tests under Wine in a private prefix: run-tests.sh EXE [gtest arguments].
# With SOLMAREK_WINE_CHECKED_HEAP=1 the run uses Wine's checked heap, the nearest mingw has to an address
# sanitizer: the program's heap flags (GlobalFlag 0xF0: free-block and tail checking, every heap call
# validated) fill freed blocks with a pattern that is checked, so a write after free is reported; any heap
# error fails the run.
set -euo pipefail
exe=${1:?usage: run-tests.sh EXE [gtest arguments]}
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX=${WINEPREFIX:-$(mktemp -d /tmp/solmarek-wine.XXXXXX)}
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
if [ "${SOLMAREK_WINE_CHECKED_HEAP:-}" != 1 ]; then
  exec "$wine" "$exe" "$@"
fi
options='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Image File Execution Options'
"$wine" reg add "$options\\$(basename "$exe")" /v GlobalFlag /t REG_DWORD /d 0xf0 /f >/dev/null
log=$(mktemp /tmp/solmarek-wine-heap.XXXXXX)
trap 'rm -f "$log"' EXIT
status=0
WINEDEBUG=-all,err+heap "$wine" "$exe" "$@" 2>"$log" || status=$?
cat "$log" >&2
if grep -q "err:heap" "$log"; then
  echo "run-tests: the checked heap reported errors" >&2
  exit 1
fi
exit $status
