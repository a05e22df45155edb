#!/usr/bin/env bash
# Image converter benchmark: our converters against libvips (vips), ImageMagick (convert) and
# rsvg-convert, side by side in one run. Prints median wall time and peak memory (RSS) per tool,
# and each tool's time as a multiple of ours.
# Usage: bench/image/run.sh [RUNS]   (default 3 runs per command)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-image}"

need=()
for pkg in libvips-tools imagemagick librsvg2-bin time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" -DTRANSMUTO_BUILD_SHELL=OFF >/dev/null
bench="$root/build-release/bench/image/transmuto-image-bench"
"$root/bench/image/gen.sh" "$work/in"
exec python3 "$root/bench/image/measure.py" "$bench" "$work" "$runs"
