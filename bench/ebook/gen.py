#!/usr/bin/env python3
"""Reproducible ebook benchmark inputs: an EPUB of about 8 MB with many chapters and images, and
an HTML document of about 10 MB with headings, lists, tables, inline markup and images."""
import os
import random
import struct
import sys
import zipfile
import zlib

WORDS = ("the quick brown fox jumps over a lazy dog while seven wizards quietly judge "
         "boxing matches under pale amber lights near old stone bridges").split()


def png(rng, w, h):
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + rng.randbytes(w * 3) for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))


def sentence(rng, n=14):
    return " ".join(rng.choice(WORDS) for _ in range(n)).capitalize() + "."


def paragraph(rng, images=()):
    parts = [sentence(rng) for _ in range(rng.randint(3, 7))]
    i = rng.randrange(len(parts))
    parts[i] = f"<em>{parts[i]}</em> <strong>{rng.choice(WORDS)}</strong> <a href=\"#top\">link</a>"
    if images and rng.random() < 0.05:
        parts.append(f'<img src="{rng.choice(images)}" alt="figure"/>')
    return "<p>" + " ".join(parts) + "</p>\n"


def block(rng, images=()):
    r = rng.random()
    if r < 0.08:
        items = "".join(f"<li>{sentence(rng, 6)}</li>" for _ in range(5))
        return f"<ul>{items}</ul>\n"
    if r < 0.12:
        rows = "".join("<tr>" + "".join(f"<td>{rng.choice(WORDS)}</td>" for _ in range(4)) + "</tr>"
                       for _ in range(6))
        return f"<table><thead><tr><th>a</th><th>b</th><th>c</th><th>d</th></tr></thead><tbody>{rows}</tbody></table>\n"
    if r < 0.14:
        return f"<blockquote><p>{sentence(rng)}</p></blockquote>\n"
    return paragraph(rng, images)


def epub(path, rng):
    images = [f"../Images/img{i:03d}.png" for i in range(45)]
    chapters = []
    for c in range(200):
        body = f"<h1 id=\"top\">Chapter {c + 1}</h1>\n"
        while len(body) < 40_000:
            body += block(rng, images)
        chapters.append(body)
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip", zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:'
                   'opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf"'
                   ' media-type="application/oebps-package+xml"/></rootfiles></container>',
                   zipfile.ZIP_DEFLATED)
        items, spine = [], []
        for i, body in enumerate(chapters):
            name = f"Text/ch{i:03d}.xhtml"
            items.append(f'<item id="c{i}" href="{name}" media-type="application/xhtml+xml"/>')
            spine.append(f'<itemref idref="c{i}"/>')
            z.writestr("OEBPS/" + name,
                       '<?xml version="1.0" encoding="UTF-8"?>\n<html xmlns="http://www.w3.org/1999/'
                       f'xhtml"><head><title>c{i}</title></head><body>{body}</body></html>',
                       zipfile.ZIP_DEFLATED)
        for i in range(45):
            items.append(f'<item id="i{i}" href="Images/img{i:03d}.png" media-type="image/png"/>')
            z.writestr(f"OEBPS/Images/img{i:03d}.png", png(rng, 240, 200), zipfile.ZIP_STORED)
        items.append('<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>')
        z.writestr("OEBPS/nav.xhtml", '<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://'
                   'www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><head><title>'
                   'toc</title></head><body><nav epub:type="toc"><ol><li><a href="Text/ch000.xhtml">'
                   'One</a></li></ol></nav></body></html>', zipfile.ZIP_DEFLATED)
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/'
                   'opf" version="3.0" unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/'
                   'elements/1.1/"><dc:identifier id="id">bench</dc:identifier><dc:title>Bench Book'
                   '</dc:title><dc:language>en</dc:language><meta property="dcterms:modified">'
                   '2024-01-01T00:00:00Z</meta></metadata><manifest>' + "".join(items) +
                   '</manifest><spine>' + "".join(spine) + '</spine></package>', zipfile.ZIP_DEFLATED)


def html(path, rng):
    folder = os.path.dirname(path)
    os.makedirs(os.path.join(folder, "pics"), exist_ok=True)
    images = []
    for i in range(10):
        name = f"pics/p{i}.png"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(rng, 64, 48))
        images.append(name)
    out = ["<!DOCTYPE html>\n<html><head><title>Bench</title></head><body>\n"]
    size = 0
    c = 0
    while size < 10 * (1 << 20):
        c += 1
        part = f"<h1>Part {c}</h1>\n" + "".join(block(rng, images) for _ in range(60))
        out.append(part)
        size += len(part)
    out.append("</body></html>\n")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(out))


def main():
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    book = os.path.join(work, "book.epub")
    page = os.path.join(work, "page", "big.html")
    os.makedirs(os.path.dirname(page), exist_ok=True)
    if not os.path.exists(book):
        epub(book, random.Random(18))
    if not os.path.exists(page):
        html(page, random.Random(81))


main()
