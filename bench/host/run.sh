#!/usr/bin/env bash
# Host benchmarks, printed as figures: Serve latency (entry page, largest file), start-to-first-paint time and
# memory of the real host under Xvfb, and update verification of a 6 MB file beside `minisign -V`.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/host"
"$root/host/build.sh" >/dev/null

echo "== Serve"
"$build/bench/bench_serve"

echo "== Start-up (Xvfb)"
"$root/host/tests/session.sh" /usr/bin/python3 "$root/bench/host/startup.py"

echo "== Update verification, 6 MB"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
head -c 6291456 /dev/urandom > "$tmp/setup.bin"
minisign -G -W -p "$tmp/k.pub" -s "$tmp/k.key" >/dev/null
minisign -S -s "$tmp/k.key" -m "$tmp/setup.bin" -x "$tmp/setup.bin.sig" >/dev/null
ours=$("$build/bench/bench_verify" "$tmp/setup.bin" "$tmp/setup.bin.sig" "$tmp/k.pub" 20)
rounds=20
start=$(date +%s%N)
for _ in $(seq $rounds); do minisign -V -q -p "$tmp/k.pub" -m "$tmp/setup.bin" -x "$tmp/setup.bin.sig" >/dev/null; done
theirs=$(awk -v ns=$(( $(date +%s%N) - start )) -v n=$rounds 'BEGIN { printf "%.3f", ns / n / 1e6 }')
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "host %.3f ms, minisign -V %.3f ms (process start included), ratio %.2f\n", a, b, a / b }'
