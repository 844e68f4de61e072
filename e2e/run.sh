#!/usr/bin/env bash
# Browser end-to-end tests: Playwright drives Debian's Chromium against real development services.
# Expects the client and the service to be built (./test does that first). Afterwards no process of the run may be
# left: every browser process it started carries a mark in its environment, and any still alive fails the run.
set -euo pipefail
cd "$(dirname "$0")"
# ./run.sh [RESULTS_DIR [PLAYWRIGHT ARGS...]]
results=${1:-}
shift || true
if [ -n "$results" ]; then export SOLMAREK_RESULTS="$results"; fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
mark="SOLMAREK_E2E_RUN=$$-$RANDOM"
export "${mark%%=*}=${mark#*=}"

# Browser processes whose environment holds this run's mark: the browser and its crash reporter inherit it (the
# engine's own children start with a clean one, and end with the browser).
marked_pids() {
  local p
  for p in /proc/[0-9]*; do
    case "$(cat "$p/comm" 2>/dev/null)" in
      chrom*) grep -qxF -z "$mark" "$p/environ" 2>/dev/null && echo "${p#/proc/}" ;;
    esac
  done
}
marked() { marked_pids | wc -l; }
chromiums() { { pgrep '^chrom' || true; } | wc -l; }
# Browser processes below a process: all of the engine's children are, while the run lives.
below() {
  ps -eo pid=,ppid=,comm= | awk -v root="$1" '
    { parent[$1] = $2; name[$1] = $3 }
    END {
      n = 0
      for (p in parent) {
        if (name[p] !~ /^chrom/) continue
        q = p
        while (q in parent && q != root && q > 1) q = parent[q]
        if (q == root) n++
      }
      print n
    }'
}

before=$(chromiums)
peak_file=$(mktemp)
echo 0 >"$peak_file"
npx playwright test "$@" &
runner=$!
# The peak of the run's browser processes, sampled while the tests run: a leak shows as a count that keeps rising.
(
  while sleep 5; do
    n=$(below "$runner")
    if [ "$n" -gt "$(cat "$peak_file")" ]; then echo "$n" >"$peak_file"; fi
  done
) &
sampler=$!

status=0
wait "$runner" || status=$?
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true

# The engine's children end a moment after their browser: wait for the count to come back down (bounded, since
# another program on the machine may run a browser of its own).
for _ in $(seq 1 60); do
  [ "$(chromiums)" -le "$before" ] && break
  sleep 0.5
done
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
