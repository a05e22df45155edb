#!/usr/bin/env bash
# Prints the SHA-256 of what a transmuto-cli makes of the benchmark images, one line per case,
# so two builds can be compared for identical output: diff <(checksums.sh old) <(checksums.sh new).
# Usage: bench/image/checksums.sh TRANSMUTO_CLI [WORK_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cli="$(realpath "$1")"
work="${2:-/tmp/transmuto-bench-image}"
in="$work/in"
"$root/bench/image/gen.sh" "$in"
[ -f "$in/small.jpg" ] || convert "$in/photo.jpg" -resize 640x "$in/small.jpg"
[ -f "$in/small.png" ] || convert "$in/alpha.png" -resize 640x "PNG32:$in/small.png"
[ -f "$in/small.bmp" ] || convert "$in/small.png" "$in/small.bmp"
[ -f "$in/small.webp" ] || convert "$in/small.jpg" "$in/small.webp"
[ -f "$in/small.gif" ] || convert "$in/small.jpg" -colors 64 "$in/small.gif"

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
run() {  # run NAME INPUT TARGET [KEY=VALUE...]
  local name="$1" input="$2" target="$3" out="$data/out-$1"
  shift 3
  local sets=()
  for kv in "$@"; do sets+=(--set "$kv"); done
  LOCALAPPDATA="$data/app" "$cli" convert --to "$target" -o "$out" "${sets[@]}" "$input" >/dev/null
  printf '%-24s %s\n' "$name" "$(sha256sum "$out"/* | cut -c1-16)"
}
run jpeg-to-png "$in/photo.jpg" png
run png-to-jpeg "$in/alpha.png" jpeg
run jpeg-resize-1920 "$in/photo.jpg" png width=1920
run jpeg-to-gif "$in/photo.jpg" gif
run svg-to-png-2000 "$in/drawing.svg" png width=2000
run small-png-to-webp "$in/small.png" webp
run small-png-to-bmp "$in/small.png" bmp
run small-png-to-ico "$in/small.png" ico
run small-png-to-jpeg-q50 "$in/small.png" jpeg quality=50
run small-gif-to-png "$in/small.gif" png
run small-webp-to-jpg "$in/small.webp" jpg
run small-bmp-to-gif "$in/small.bmp" gif
