#!/usr/bin/env bash
# Ebook benchmark: our CLI against pandoc, side by side in one run, on an 8 MB EPUB with many
# chapters and images and a 10 MB HTML document (both generated reproducibly). Prints median
# wall time and peak memory (RSS) per tool, the time ratio and peak memory over input size.
# Usage: bench/ebook/run.sh [RUNS]   (default 1 run per command: pandoc takes minutes here)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-1}"
work="${BENCH_DIR:-/tmp/transmuto-bench-ebook}"

need=()
for pkg in pandoc time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ -z "${TRANSMUTO_CLI:-}" ]; then
  BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" >/dev/null
fi
cli="${TRANSMUTO_CLI:-$root/build-release/cli/transmuto-cli}"

python3 "$root/bench/ebook/gen.py" "$work/in"
export LOCALAPPDATA="$work/appdata"
exec python3 "$root/bench/ebook/measure.py" "$cli" "$work" "$runs"
