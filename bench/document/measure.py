#!/usr/bin/env python3
"""Times Markdown to HTML and to DOCX for us and the peer tools, median of N runs, peak RSS."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed_runs  # noqa: E402

bench, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
md, out = os.path.join(work, "in", "bench.md"), os.path.join(work, "out")
in_mib = os.path.getsize(md) / (1 << 20)

cases = [
    ("Markdown->HTML", [
        ("transmuto", [bench, md, f"{out}/o.html", "html"]),
        ("cmark-gfm", ["sh", "-c", f"cmark-gfm -e table -e strikethrough -e autolink '{md}' > '{out}/c.html'"]),
    ]),
    ("Markdown->DOCX", [
        ("transmuto", [bench, md, f"{out}/o.docx", "docx"]),
        ("pandoc", ["pandoc", md, "-o", f"{out}/p.docx"]),
    ]),
]

print(f"input {in_mib:.2f} MiB; runs per command: {runs}; medians; ratio = tool time / ours;"
      " memory = peak RSS / input size")
print(f"{'conversion':16} {'tool':10} {'time s':>7} {'peak MiB':>9} {'memory':>7} {'ratio':>8}")
for name, tools in cases:
    results = {tool: timed_runs(cmd, runs, out) for tool, cmd in tools}
    base = results.get("transmuto")
    for tool, r in results.items():
        if r is None:
            print(f"{name:16} {tool:10} {'failed':>7}")
            continue
        ratio = "" if tool == "transmuto" or not base else f"{r[0] / base[0]:7.2f}x"
        print(f"{name:16} {tool:10} {r[0]:7.3f} {r[1]:9.1f} {r[1] / in_mib:6.1f}x {ratio:>8}")
    sys.stdout.flush()
