#!/usr/bin/env bash
# Markdown benchmark: our converters against cmark-gfm (HTML) and pandoc (DOCX), side by side in
# one run, on a reproducible 5 MB document. Prints median wall time, peak memory (RSS) as a
# multiple of the input, and each tool's time as a multiple of ours.
# Usage: bench/document/run.sh [RUNS]   (default 3 runs per command)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-document}"

need=()
for pkg in cmark-gfm pandoc time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" -DTRANSMUTO_BUILD_SHELL=OFF >/dev/null
bench="$root/build-release/bench/document/transmuto-document-bench"
mkdir -p "$work/in"
python3 "$root/bench/document/gen.py" "$work/in/bench.md" 5000000
exec python3 "$root/bench/document/measure.py" "$bench" "$work" "$runs"
