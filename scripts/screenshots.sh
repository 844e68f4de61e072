#!/usr/bin/env bash
# Refreshes the pictures in docs/screenshots/ from the end-to-end suite (a test run writes them under build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install.sh
npm --prefix client run --silent build
npm --prefix service run --silent build
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
export SOLMAREK_SCREENSHOTS="$root/docs/screenshots"
cd e2e
npx playwright test tests/shell.spec.ts tests/conversation-list.spec.ts tests/communities.spec.ts tests/events.spec.ts tests/spatial-room.spec.ts tests/call-screens.spec.ts -g 'screenshots'
