#!/usr/bin/env bash
# Benchmark inputs written by other programs, into the folder given as argument: the YAML and JSON
# files of gen.py, a 4000x3000 RGBA PNG as libvips writes it, a camera-like 6000x4000 JPEG (4:2:0
# chroma, EXIF block with a thumbnail) as ImageMagick and exiftool write it, and GBK text from
# iconv. ImageMagick is called by its full path so that no other `convert` on PATH answers.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
dir="$1"
mkdir -p "$dir"
im=/usr/bin/convert
python3 "$here/gen.py" "$dir"
if [ ! -f "$dir/vips.png" ]; then
  "$im" -seed 5 -size 4000x3000 plasma:fractal \( -size 4000x3000 radial-gradient:white-black \) \
    -alpha off -compose copy_opacity -composite "PNG32:$dir/plasma.png"
  vips copy "$dir/plasma.png" "$dir/vips.png"
  rm "$dir/plasma.png"
fi
if [ ! -f "$dir/camera.jpg" ]; then
  "$im" -seed 9 -size 6000x4000 plasma:fractal -blur 0x1 -sampling-factor 2x2 -quality 90 "$dir/camera.jpg"
  "$im" "$dir/camera.jpg" -resize 160x120 "$dir/thumb.jpg"
  exiftool -q -overwrite_original -Make=Canon -Model='Canon EOS R6' -Orientation#=1 \
    -DateTimeOriginal='2024:05:01 10:20:30' -ExposureTime=1/250 -FNumber=4.0 -ISO=200 \
    -FocalLength=35 "-ThumbnailImage<=$dir/thumb.jpg" "$dir/camera.jpg"
  rm -f "$dir/thumb.jpg"
fi
if [ ! -f "$dir/text.gbk.txt" ]; then
  python3 - "$dir/text.utf8.txt" <<'PY'
import random, sys
rng = random.Random(8)
pieces = ["第一章　总则\r\n", "本规定适用于数据的收集、存储、使用、加工、传输。", "（一）依法处理；",
          "“引号”与《书名》", "Version 2.0, 2024年5月1日。", "ＡＢＣ全角字母１２３", "\r\n\r\n", "…——·"]
with open(sys.argv[1], "w", encoding="utf-8", newline="") as f:
    size = 0
    while size < 40 << 20:
        chunk = "".join(rng.choice(pieces) for _ in range(400))
        f.write(chunk)
        size += len(chunk.encode())
PY
  iconv -f UTF-8 -t GBK "$dir/text.utf8.txt" > "$dir/text.gbk.txt"
fi
