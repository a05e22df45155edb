#!/usr/bin/env bash
# Writes small valid inputs for the fuzz targets into DIR/<target>/: the fuzzers start from these
# and mutate them. Images are made with ImageMagick, so nothing is downloaded.
set -euo pipefail
out="$1"
data="$out/data_converters"
images="$out/image_decoders"
docs="$out/document_converters"
books="$out/ebook_converters"
precheck="$out/calibre_precheck"
mkdir -p "$data" "$images" "$docs" "$books" "$precheck"
# The data target's first byte picks the pair: 0 json->csv, 1 csv->json, 2 json->yaml,
# 3 yaml->json, 4 text to GBK, 5 GBK to UTF-8.
printf '\x00[{"id":1,"name":"a","tags":[1,2]},{"id":2,"name":"b, c","x":null}]' >"$data/json-csv"
printf '\x01id,name,note\n1,a,"quoted, with ""quote"""\n2,b,\n' >"$data/csv-json"
printf '\x02{"a":{"b":[1,2.5,"x",true,null]},"c":"multi\\nline"}' >"$data/json-yaml"
printf '\x03base: &b {x: 1}\nlist:\n  - *b\n  - <<: *b\n    y: 2\ntext: |\n  two\n  lines\n' >"$data/yaml-json"
printf '\x03# block\n-   name: "q\\"\\u00e9\\n"\n    tags:\n        - a b\n        - -5.5e+3\n    empty: []\n-   k: '"'"'it'"'"''"'"'s'"'"'\n    n:\n' >"$data/yaml-block"
printf '\x04plain text \xe4\xb8\xad\xe6\x96\x87\n' >"$data/utf8-gbk"
printf '\x05\xd6\xd0\xce\xc4 text\n' >"$data/gbk-utf8"
for fmt in png jpg bmp gif webp tiff; do
  convert -size 7x5 gradient:red-blue "$images/seed.$fmt"
done
convert -size 6x4 xc:'rgba(10,200,30,0.5)' "$images/alpha.png"
convert -size 5x3 xc:gray -colors 4 -type Palette BMP3:"$images/palette.bmp"
# Markdown (first byte: 0 to HTML, 1 to DOCX) with the constructs the walkers handle.
md='# Title {#top}\n\nSome *em*, **strong**, ~~gone~~, `code`, [link](https://e.com) and 1/2 (c).\n\n> quote\n> - item\n\n1. one\n   - nested\n2. two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```c\nint x;\n\nreturn;\n```\n\nTerm\n: definition\n\n$x^2$ and $$y$$\n'
printf "\x00$md" >"$docs/to-html"
printf "\x01$md" >"$docs/to-docx"
# A small book for the readers (first byte 0 to HTML, 1 to Markdown), made by pandoc, and HTML
# and Markdown for the book writers (first byte 2 and 3).
printf '%b' "$md" | pandoc -f markdown -t epub3 -o "$books/seed.epub" --metadata title=Seed
{ printf '\x00'; cat "$books/seed.epub"; } >"$books/epub-html"
{ printf '\x01'; cat "$books/seed.epub"; } >"$books/epub-md"
{ printf '\x04'; cat "$books/seed.epub"; } >"$books/epub-rewrite"
# The Calibre pre-check takes the book's bytes as they are.
mv "$books/seed.epub" "$precheck/seed.epub"
printf '\x02<html lang="en"><head><title>T</title></head><body><h1>One</h1><p>A <b>b</b> &amp; <a href="#x">c</a></p><ul><li>i<li>j</ul><table><tr><td>1</td></tr></table><h1 id="x">Two</h1><p>End</p></body></html>' >"$books/html"
printf "\x03$md" >"$books/markdown"
