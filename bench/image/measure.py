#!/usr/bin/env python3
"""Times each image conversion for every tool, median of N runs, peak RSS from /usr/bin/time."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed_runs  # noqa: E402

bench, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
inp, out = os.path.join(work, "in"), os.path.join(work, "out")
JPG, PNG, SVG = f"{inp}/photo.jpg", f"{inp}/alpha.png", f"{inp}/drawing.svg"


def measure(cmd):
    r = timed_runs(cmd, runs, out)
    if r is None:
        return None
    size = sum(os.path.getsize(os.path.join(out, f)) for f in os.listdir(out)) / (1 << 20)
    return r[0], r[1], size


cases = [
    ("JPEG->PNG 6000x4000", [
        ("transmuto", [bench, JPG, f"{out}/o.png", "png"]),
        ("vips", ["vips", "copy", JPG, f"{out}/v.png"]),
        ("convert", ["convert", JPG, f"{out}/c.png"]),
    ]),
    ("PNG->JPEG 4000x3000 a", [
        ("transmuto", [bench, PNG, f"{out}/o.jpg", "jpeg"]),
        ("vips", ["vips", "copy", PNG, f"{out}/v.jpg[Q=90]"]),
        ("convert", ["convert", PNG, "-quality", "90", f"{out}/c.jpg"]),
    ]),
    ("JPEG resize 1920 L3", [
        ("transmuto", [bench, JPG, f"{out}/o.jpg", "jpeg", "width=1920"]),
        ("vips", ["vips", "resize", JPG, f"{out}/v.jpg[Q=90]", "0.32", "--kernel", "lanczos3"]),
        ("convert", ["convert", JPG, "-filter", "Lanczos", "-resize", "1920x", "-quality", "90", f"{out}/c.jpg"]),
    ]),
    ("JPEG->GIF 6000x4000", [
        ("transmuto", [bench, JPG, f"{out}/o.gif", "gif"]),
        ("convert", ["convert", JPG, "-dither", "FloydSteinberg", "-colors", "256", f"{out}/c.gif"]),
    ]),
    ("SVG->PNG 2000 wide", [
        ("transmuto", [bench, SVG, f"{out}/o.png", "png", "width=2000"]),
        ("rsvg-convert", ["rsvg-convert", "-w", "2000", "-o", f"{out}/r.png", SVG]),
    ]),
]

decoded = {JPG: 6000 * 4000 * 3, PNG: 4000 * 3000 * 4}
print(f"runs per command: {runs}; times are medians, memory is peak RSS; ratio = tool time / ours")
print(f"{'conversion':22} {'tool':13} {'time s':>7} {'peak MiB':>9} {'out MiB':>8} {'ratio':>7}")
for name, tools in cases:
    results = {tool: measure(cmd) for tool, cmd in tools}
    base = results.get("transmuto")
    for tool, r in results.items():
        if r is None:
            print(f"{name:22} {tool:13} {'failed':>7}")
            continue
        ratio = "" if tool == "transmuto" or not base else f"{r[0] / base[0]:6.2f}x"
        print(f"{name:22} {tool:13} {r[0]:7.2f} {r[1]:9.0f} {r[2]:8.1f} {ratio:>7}")
    sys.stdout.flush()
print("decoded sizes: JPEG 6000x4000 RGB = 68.7 MiB, PNG 4000x3000 RGBA = 45.8 MiB")
