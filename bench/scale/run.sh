#!/usr/bin/env bash
# Cost against the number of files in one task: `transmuto-cli convert` of 100, 1,000 and 10,000
# tiny JSON files to CSV and small PNG images to JPEG, side by side with a python3 loop doing the
# same conversions and with `cp -r` of the inputs; then the start-up cost of one tiny YAML file
# beside `cp` of it.
# Prints wall time, peak memory (RSS) and the ratios, and how our time grows with the count.
# Usage: bench/scale/run.sh [RUNS]   (default 3 runs per command, alternating)
#   CLI=path/to/transmuto-cli skips the release build and uses that program.
#   COUNTS="100 1000" limits the sizes; KINDS="png" the conversions (json, png).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-scale}"

need=()
for pkg in python3-pil time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ -z "${CLI:-}" ]; then
  BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" >/dev/null
  CLI="$root/build-release/cli/transmuto-cli"
fi

mkdir -p "$work"
export LOCALAPPDATA="$work/appdata"
# python3-pil belongs to the system's python3, which another python3 on PATH may hide.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
exec "$py" "$root/bench/scale/measure.py" "$CLI" "$work" "$runs" ${COUNTS:-100 1000 10000}
