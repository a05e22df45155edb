#!/usr/bin/env bash
# Calibre pairs: `transmuto-cli convert` against the same ebook-convert command run directly,
# side by side in one run (the runs alternate). Prints median wall time and peak memory (RSS) of
# each, and the engine's ratio. Inputs: a generated ~1 MB text and the EPUB ebook-convert makes
# of it.
# Usage: bench/calibre/run.sh [RUNS]   (default 3 runs per command; CLI=path uses that program,
# SIZE=bytes sets the text's size, default 1000000)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-3}"
work="${BENCH_DIR:-/tmp/transmuto-bench-calibre}"

need=()
for pkg in calibre time python3; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
cli="${CLI:-}"
if [ -z "$cli" ]; then
  cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTRANSMUTO_BUILD_SHELL=OFF -DTRANSMUTO_BUILD_TESTS=OFF -DTRANSMUTO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$root/build-release" --target transmuto-cli >/dev/null
  cli="$root/build-release/cli/transmuto-cli"
fi
# Chromium, which draws ebook-convert's PDF pages, will not run as root with its sandbox on; both
# sides get the same environment.
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox; fi

size="${SIZE:-1000000}"
in="$work/in-$size"
mkdir -p "$in"
python3 "$root/bench/calibre/gen.py" "$in/book.txt" "$size"
if [ ! -f "$in/book.epub" ]; then
  ebook-convert "$in/book.txt" "$in/book.epub" --formatting-type=plain >/dev/null
fi
export LOCALAPPDATA="$work/appdata"
exec python3 "$root/bench/calibre/measure.py" "$cli" "$in" "$work/out" "$runs"
