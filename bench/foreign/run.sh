#!/usr/bin/env bash
# Our CLI beside its peers on inputs written by other programs (see gen.sh): YAML from PyYAML, yq
# and a hand-kept CI file; indented JSON from jq and python; PNG from libvips; a camera-like JPEG;
# GBK text from iconv. Prints one table with peer time ÷ ours.
# Usage: bench/foreign/run.sh [RUNS]   (default 3 alternating runs per command)
#   CLI=path/to/transmuto-cli skips the release build and uses that program.
#   CASES="CSV GBK" runs only the cases whose names contain one of the words.
# The peers are benchmark-only: this script installs the missing ones itself with apt-get
# (they are not in scripts/packages.txt because no test needs them).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-foreign}"

need=()
for pkg in jq yq python3-yaml libvips-tools imagemagick libimage-exiftool-perl time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ -z "${CLI:-}" ]; then
  BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" >/dev/null
  CLI="$root/build-release/cli/transmuto-cli"
fi
"$root/bench/foreign/gen.sh" "$work/in"
export LOCALAPPDATA="$work/appdata"
exec python3 "$root/bench/foreign/measure.py" "$CLI" "$work" "$runs"
