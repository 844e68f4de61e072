#!/usr/bin/env bash
# Browser end-to-end tests: Playwright drives Debian's Chromium against real development services.
# Expects the client and the service to be built (./test does that first).
set -euo pipefail
cd "$(dirname "$0")"
results=${1:-}
if [ -n "$results" ]; then export SOLMAREK_RESULTS="$results"; fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
exec npx playwright test
