#!/usr/bin/env bash
# FFmpeg paths through the engine (`transmuto-cli convert`) against the same FFmpeg command run
# directly, side by side in one run, on a 1-minute 720p MP4 made by FFmpeg's own test sources;
# and WebM against MP4 through the engine, with the sizes. Prints median wall time, peak memory
# (RSS of the whole process tree's largest process) and ratios.
# Usage: bench/video/run.sh [RUNS]   (default 3 runs per command)
#   CLI=path/to/transmuto-cli skips the release build and uses that program.
#   BENCH_CASES="MP4->MP3,MP4->MKV" measures only the cases named.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-video}"

need=()
for pkg in ffmpeg time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ -z "${CLI:-}" ]; then
  BUILD_TYPE=Release BUILD_DIR="$root/build-release" "$root/scripts/build" >/dev/null
  CLI="$root/build-release/cli/transmuto-cli"
fi

mkdir -p "$work/in"
clip="$work/in/clip720.mp4"
if [ ! -f "$clip" ]; then
  ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 \
    -f lavfi -i sine=frequency=440:duration=60:sample_rate=44100 -ac 2 \
    -c:v libx264 -crf 23 -preset medium -pix_fmt yuv420p -c:a aac -shortest -y "$clip"
fi
[ -f "$work/in/clip720-10s.mp4" ] || ffmpeg -nostdin -v error -i "$clip" -t 10 -c copy -y "$work/in/clip720-10s.mp4"
[ -f "$work/in/clip720.mkv" ] || ffmpeg -nostdin -v error -i "$clip" -c copy -y "$work/in/clip720.mkv"
export LOCALAPPDATA="$work/appdata"
exec python3 "$root/bench/video/measure.py" "$CLI" "$work" "$runs"
