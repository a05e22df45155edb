#!/usr/bin/env bash
# Every speed benchmark in one run, each case beside its peer tools: files per task (scale), the
# data converters, images, inputs written by other programs (foreign), audio and Markdown. Each
# part prints its own table with the load average; this script builds one Release program for all
# of them and prints the load between the parts, so one quiet run gives the whole picture.
# Usage: bench/speed.sh [RUNS]   (default 3 alternating runs per command)
#   PARTS="scale data" runs only those parts (scale data image foreign audio document).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
parts="${PARTS:-scale data image foreign audio document}"

BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" -DTRANSMUTO_BUILD_SHELL=OFF >/dev/null
export CLI="$root/build-release/cli/transmuto-cli"
export TRANSMUTO_CLI="$CLI"

echo "# Speed, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, commit $(git -C "$root" rev-parse --short HEAD)"
for part in $parts; do
  printf '\n## %s (load average %s)\n' "$part" "$(cut -d' ' -f1-3 /proc/loadavg)"
  "$root/bench/$part/run.sh" "$runs"
done
printf '\nload average at the end: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
