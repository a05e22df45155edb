#!/usr/bin/env bash
# Reproducible inputs: a 6000x4000 photo-like JPEG (seeded plasma fractal, blurred a little),
# a 4000x3000 PNG with a soft alpha mask, and an SVG drawing with gradients, strokes and paths.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
[ -f "$dir/photo.jpg" ] || convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 -quality 92 "$dir/photo.jpg"
[ -f "$dir/alpha.png" ] || convert -seed 11 -size 4000x3000 plasma:fractal \
  \( -size 4000x3000 radial-gradient:white-black \) -alpha off -compose copy_opacity -composite \
  "PNG32:$dir/alpha.png"
[ -f "$dir/drawing.svg" ] || python3 - "$dir/drawing.svg" <<'PY'
import random, sys
random.seed(3)
parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 600">',
         '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
         '<stop offset="0" stop-color="#1e88e5"/><stop offset="1" stop-color="#f4511e"/></linearGradient>'
         '<radialGradient id="r"><stop offset="0" stop-color="#fff" stop-opacity="0.9"/>'
         '<stop offset="1" stop-color="#000" stop-opacity="0"/></radialGradient></defs>',
         '<rect width="800" height="600" fill="url(#g)"/>']
for i in range(400):
    x, y, r = random.uniform(0, 800), random.uniform(0, 600), random.uniform(5, 60)
    parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r:.1f}" fill="url(#r)" stroke="#222" stroke-width="1.5" opacity="0.8"/>')
for i in range(150):
    pts = " ".join(f"{random.uniform(0,800):.1f},{random.uniform(0,600):.1f}" for _ in range(8))
    parts.append(f'<polyline points="{pts}" fill="none" stroke="#{random.randrange(1<<24):06x}" stroke-width="3" stroke-dasharray="8 4" stroke-linejoin="round"/>')
parts.append('</svg>')
open(sys.argv[1], "w").write("\n".join(parts))
PY
