#!/usr/bin/env python3
"""Times each ebook conversion for our CLI and pandoc, median of N runs, with peak RSS."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed_runs  # noqa: E402

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
inp = os.path.join(work, "in")
out = os.path.join(work, "out")
BOOK, PAGE = f"{inp}/book.epub", f"{inp}/page/big.html"


def ours(src, target, extra=()):
    return [cli, "convert", "--to", target, "-o", out, *extra, src]


# pandoc's nearest equivalents: a standalone page with the images embedded, GFM Markdown, and an
# EPUB 3 book that packs the images found beside the page.
cases = [
    ("EPUB->HTML 8MB", BOOK, [
        ("transmuto", ours(BOOK, "html")),
        ("pandoc", ["pandoc", "-f", "epub", "-t", "html5", "-s", "--self-contained",
                    "--metadata", "title=Bench", BOOK, "-o", f"{out}/p.html"]),
    ]),
    ("EPUB->MD 8MB", BOOK, [
        ("transmuto", ours(BOOK, "md")),
        ("pandoc", ["pandoc", "-f", "epub", "-t", "gfm", BOOK, "-o", f"{out}/p.md"]),
    ]),
    ("HTML->EPUB 10MB", PAGE, [
        ("transmuto", ours(PAGE, "epub", ["--set", "title=Bench", "--set", "language=en"])),
        ("pandoc", ["pandoc", "-f", "html", "-t", "epub3", "--resource-path", os.path.dirname(PAGE),
                    "--metadata", "title=Bench", "--metadata", "lang=en", PAGE,
                    "-o", f"{out}/p.epub"]),
    ]),
]

print(f"runs per command: {runs}; times are medians, memory is peak RSS")
print(f"{'conversion':18} {'tool':10} {'time s':>8} {'peak MiB':>9} {'pandoc/ours':>12}  {'mem/input':>9}")
for name, src, tools in cases:
    size_mib = os.path.getsize(src) / (1 << 20)
    results = {tool: timed_runs(cmd, runs, out) for tool, cmd in tools}
    base = results.get("transmuto")
    for tool, r in results.items():
        if r is None:
            print(f"{name:18} {tool:10} {'failed':>8}")
            continue
        ratio = "" if tool == "transmuto" or not base else f"{r[0] / max(base[0], 0.01):11.1f}x"
        print(f"{name:18} {tool:10} {r[0]:8.2f} {r[1]:9.0f} {ratio:>12}  {r[1] / size_mib:9.2f}")
    sys.stdout.flush()
