#!/usr/bin/env bash
# MP3 to WAV benchmark: transmuto-cli convert against `ffmpeg -i in.mp3 out.wav` and
# `mpg123 -w out.wav in.mp3`, side by side in one run, on a generated 10-minute 44.1 kHz stereo
# MP3; then the peak memory of each on a 60-minute one. Prints median wall time, peak memory
# (RSS) and each tool's time as a multiple of ours.
# Usage: bench/audio/run.sh [RUNS]   (default 3 runs per command)
#   TRANSMUTO_CLI=path  the program to measure (default: build/cli/transmuto-cli, built if missing)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-audio}"

need=()
for pkg in ffmpeg mpg123 time; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
cli="${TRANSMUTO_CLI:-$root/build/cli/transmuto-cli}"
if [[ ! -x "$cli" ]]; then
  "$root/scripts/build" -DTRANSMUTO_BUILD_SHELL=OFF >/dev/null
fi

mkdir -p "$work/in"
# Two different tones, one per channel, with a little noise so the encoder has work to do.
gen() {  # minutes, file
  [[ -s "$2" ]] && return
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "aevalsrc=0.4*sin(2*PI*440*t)+0.05*(random(0)-0.5)|0.4*sin(2*PI*660*t)+0.05*(random(1)-0.5):s=44100:d=$(($1 * 60))" \
    -codec:a libmp3lame -b:a 192k "$2"
}
gen 10 "$work/in/ten.mp3"
gen 60 "$work/in/sixty.mp3"
exec python3 "$root/bench/audio/measure.py" "$cli" "$work" "$runs"
