#!/usr/bin/env bash
# Data converter benchmark: our CLI against python3, jq, mlr, PyYAML (C loader/dumper) and iconv,
# side by side in one run. Prints median wall time and peak memory (RSS) per tool, and ratios.
# Usage: bench/data/run.sh [RUNS]   (default 3 runs per command, alternating between the tools)
#   CLI=path/to/transmuto-cli skips the release build and uses that program.
#   CASES="GBK YAML" runs only the cases whose names contain one of the words.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-data}"

need=()
for pkg in jq miller python3-yaml time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ -z "${CLI:-}" ]; then
  BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" >/dev/null
  CLI="$root/build-release/cli/transmuto-cli"
fi
cli="$CLI"

mkdir -p "$work"
python3 "$root/bench/data/gen.py" "$work/in"
export LOCALAPPDATA="$work/appdata"
if [ ! -f "$work/in/yaml20.yaml" ]; then
  "$cli" convert --to yaml -o "$work/tmp" "$work/in/yamlsrc.json" >/dev/null
  mv "$work/tmp/yamlsrc.yaml" "$work/in/yaml20.yaml"
fi
[ -f "$work/in/text50.gbk.txt" ] || iconv -f UTF-8 -t GBK "$work/in/text50.txt" > "$work/in/text50.gbk.txt"

exec python3 "$root/bench/data/measure.py" "$cli" "$work" "$runs"
