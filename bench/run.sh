#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Builds are expected to exist (./test or ./run made them).
set -uo pipefail
cd "$(dirname "$0")"
for b in client/*.mjs service/*.mjs; do
  [ -f "$b" ] || continue
  echo "== $b"
  node "$b" || echo "(failed)"
done
for b in host/*.sh; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" || echo "(failed)"
done
