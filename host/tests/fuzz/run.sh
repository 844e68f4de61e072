#!/usr/bin/env bash
# Runs one libFuzzer target for a fixed number of inputs from its seeds: run.sh TARGET RUNS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
target=${1:?usage: run.sh TARGET RUNS}
runs=${2:-20000}
seeds="$here/seeds/${target#fuzz_}"
work=$(mktemp -d /tmp/solmarek-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
exec "$root/build/host-fuzz/$target" -runs="$runs" -max_len=4096 -seed=1 -artifact_prefix="$work/" "$work" "$seeds"
