#!/usr/bin/env bash
# Writes small valid inputs for the fuzz targets into DIR/<target>/: the fuzzers start from these
# and mutate them. Images are made with ImageMagick, so nothing is downloaded.
set -euo pipefail
out="$1"
data="$out/data_converters"
images="$out/image_decoders"
mkdir -p "$data" "$images"
# The data target's first byte picks the pair: 0 json->csv, 1 csv->json, 2 json->yaml,
# 3 yaml->json, 4 text to GBK, 5 GBK to UTF-8.
printf '\x00[{"id":1,"name":"a","tags":[1,2]},{"id":2,"name":"b, c","x":null}]' >"$data/json-csv"
printf '\x01id,name,note\n1,a,"quoted, with ""quote"""\n2,b,\n' >"$data/csv-json"
printf '\x02{"a":{"b":[1,2.5,"x",true,null]},"c":"multi\\nline"}' >"$data/json-yaml"
printf '\x03base: &b {x: 1}\nlist:\n  - *b\n  - <<: *b\n    y: 2\ntext: |\n  two\n  lines\n' >"$data/yaml-json"
printf '\x04plain text \xe4\xb8\xad\xe6\x96\x87\n' >"$data/utf8-gbk"
printf '\x05\xd6\xd0\xce\xc4 text\n' >"$data/gbk-utf8"
for fmt in png jpg bmp gif webp tiff; do
  convert -size 7x5 gradient:red-blue "$images/seed.$fmt"
done
convert -size 6x4 xc:'rgba(10,200,30,0.5)' "$images/alpha.png"
convert -size 5x3 xc:gray -colors 4 -type Palette BMP3:"$images/palette.bmp"
