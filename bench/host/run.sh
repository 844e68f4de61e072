#!/usr/bin/env bash
# Host benchmarks, printed as figures: Serve latency (entry page, largest file), start-to-first-paint time and
# memory of the real host under Xvfb, and update verification of a 6 MB file beside `minisign -V`.
# SOLMAREK_BENCH_BASELINE=BUILD_DIR runs a second host build (of the commit before a change) beside this one in the
# start and memory figures, run by run, so that before and after are measured under the same load.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host"
"$root/host/build.sh" >/dev/null
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
trap 'echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"' EXIT

echo "== Serve"
"$build/bench/bench_serve"

echo "== Memory (PSS) and first paint under Xvfb, per web-engine setting"
# In a private network namespace when possible: the development service needs the build's 127.0.0.1:8080.
if unshare -n true 2>/dev/null; then
  unshare -n bash -c 'ip link set lo up 2>/dev/null || true; exec "$@"' netns \
    "$root/host/tests/session.sh" /usr/bin/python3 "$root/bench/host/memory.py" "${SOLMAREK_BENCH_RUNS:-3}"
else
  "$root/host/tests/session.sh" /usr/bin/python3 "$root/bench/host/memory.py" "${SOLMAREK_BENCH_RUNS:-3}"
fi

echo "== Update verification, 6 MB"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; echo "load average after: $(cut -d" " -f1-3 /proc/loadavg)"' EXIT
head -c 6291456 /dev/urandom > "$tmp/setup.bin"
minisign -G -W -p "$tmp/k.pub" -s "$tmp/k.key" >/dev/null
minisign -S -s "$tmp/k.key" -m "$tmp/setup.bin" -x "$tmp/setup.bin.sig" >/dev/null
ours=$("$build/bench/bench_verify" "$tmp/setup.bin" "$tmp/setup.bin.sig" "$tmp/k.pub" 20)
rounds=20
start=$(date +%s%N)
for _ in $(seq $rounds); do minisign -V -q -p "$tmp/k.pub" -m "$tmp/setup.bin" -x "$tmp/setup.bin.sig" >/dev/null; done
theirs=$(awk -v ns=$(( $(date +%s%N) - start )) -v n=$rounds 'BEGIN { printf "%.3f", ns / n / 1e6 }')
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "host %.3f ms, minisign -V %.3f ms (process start included), ratio %.2f\n", a, b, a / b }'
