#!/usr/bin/env python3
"""Alternates each engine run with the same ebook-convert command run directly; median wall time,
median CPU time (user and system, the children's included, which a busy machine disturbs less
than the wall time) and peak RSS (of the whole process tree's largest member, as /usr/bin/time
reports) per side."""
import os
import shutil
import statistics
import subprocess
import sys

cli, inp, out, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])


def timed(cmd):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    res = subprocess.run(["/usr/bin/time", "-f", "%e %M %U %S", *cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    if res.returncode != 0:
        sys.stderr.write(res.stderr[-2000:])
        sys.exit(f"failed: {' '.join(cmd)}")
    e, m, u, s = res.stderr.strip().splitlines()[-1].split()
    return float(e), int(m) / 1024, float(u) + float(s)


def case(src, target, calibre_extra):
    ours = [cli, "convert", "--to", target, "-o", out, src]
    stem = os.path.splitext(os.path.basename(src))[0]
    # What the converter hands ebook-convert (its own copy of the input lies elsewhere; the
    # arguments are the same).
    direct = ["ebook-convert", src, os.path.join(out, f"{stem}.{target}"), "--embed-all-fonts",
              *calibre_extra]
    t = {"transmuto": [], "ebook-convert": []}
    c = {"transmuto": [], "ebook-convert": []}
    m = {"transmuto": 0.0, "ebook-convert": 0.0}
    for i in range(runs):
        order = [("transmuto", ours), ("ebook-convert", direct)]
        if i % 2:
            order.reverse()
        for name, cmd in order:
            e, mem, cpu = timed(cmd)
            t[name].append(e)
            c[name].append(cpu)
            m[name] = max(m[name], mem)
    return {k: (statistics.median(v), m[k], statistics.median(c[k])) for k, v in t.items()}


size = os.path.getsize(os.path.join(inp, "book.txt")) / 1e6
print(f"runs per command: {runs} (alternating); times are medians, memory is peak RSS")
print(f"{'pair':<22}{'tool':<15}{'time s':>9}{'peak MiB':>10}{'ratio':>8}{'cpu s':>9}"
      f"{'cpu ratio':>11}")
for label, src, target, extra in [
        (f"txt->epub {size:.1f} MB", os.path.join(inp, "book.txt"), "epub",
         ["--formatting-type=plain"]),
        ("epub->pdf (same text)", os.path.join(inp, "book.epub"), "pdf", []),
]:
    r = case(src, target, extra)
    base, cpu_base = r["ebook-convert"][0], r["ebook-convert"][2]
    for name in ("transmuto", "ebook-convert"):
        tm, mem, cpu = r[name]
        print(f"{label:<22}{name:<15}{tm:>9.2f}{mem:>10.1f}{tm / base:>8.3f}{cpu:>9.2f}"
              f"{cpu / cpu_base:>11.3f}")
