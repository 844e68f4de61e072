#!/usr/bin/env bash
# Browser end-to-end tests: Playwright drives Debian's Chromium against real development services.
# Expects the client and the service to be built (./test does that first). Afterwards no process of the run may be
# left: every browser process it started carries a mark in its environment, and any still alive fails the run.
set -euo pipefail
cd "$(dirname "$0")"
results=${1:-}
if [ -n "$results" ]; then export SOLMAREK_RESULTS="$results"; fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
mark="SOLMAREK_E2E_RUN=$$-$RANDOM"
export "${mark%%=*}=${mark#*=}"

# Processes whose environment holds this run's mark (the browser and all its children inherit it).
marked_pids() {
  local p
  for p in /proc/[0-9]*; do
    if [ "$(cat "$p/comm" 2>/dev/null)" = chromium ] && grep -qxF -z "$mark" "$p/environ" 2>/dev/null; then
      echo "${p#/proc/}"
    fi
  done
}
marked() { marked_pids | wc -l; }
chromiums() { { pgrep -x chromium || true; } | wc -l; }

before=$(chromiums)
peak_file=$(mktemp)
echo 0 >"$peak_file"
# The peak of the run's browser processes, sampled while the tests run: a leak shows as a count that keeps rising.
(
  while sleep 5; do
    n=$(marked)
    [ "$n" -gt "$(cat "$peak_file")" ] && echo "$n" >"$peak_file"
  done
) &
sampler=$!

status=0
npx playwright test || status=$?
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true

left=$(marked)
after=$(chromiums)
echo "e2e: Chromium processes before the browser tests: $before, after: $after; at most $(cat "$peak_file") during the run; left by the run: $left"
rm -f "$peak_file"
if [ "$left" -ne 0 ]; then
  echo "e2e: the browser tests left $left Chromium processes running" >&2
  marked_pids | xargs -r kill -KILL 2>/dev/null || true
  [ -n "$results" ] && touch "$results/e2e-processes.failed"
  status=1
fi
exit "$status"
