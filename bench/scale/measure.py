"""Times one task of many small files against a python3 loop and cp -r; see run.sh."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from timing import timed_alternating  # noqa: E402

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
counts = [int(c) for c in sys.argv[4:]]

PY_JSON_CSV = """
import csv, json, os, sys
out = sys.argv[1]
for path in sys.argv[2:]:
    with open(path) as f:
        rows = json.load(f)
    name = os.path.splitext(os.path.basename(path))[0] + ".csv"
    with open(os.path.join(out, name), "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=list(rows[0]))
        w.writeheader()
        w.writerows(rows)
"""

PY_PNG_JPEG = """
import os, sys
from PIL import Image
out = sys.argv[1]
for path in sys.argv[2:]:
    name = os.path.splitext(os.path.basename(path))[0] + ".jpeg"
    Image.open(path).convert("RGB").save(os.path.join(out, name), quality=90)
"""


def make_inputs(kind, n):
    """n inputs of one kind in their own folder, made once."""
    folder = os.path.join(work, "in", f"{kind}{n}")
    ext = "json" if kind == "json" else "png"
    files = [os.path.join(folder, f"f{i:05d}.{ext}") for i in range(n)]
    if os.path.isdir(folder) and len(os.listdir(folder)) == n:
        return folder, files
    os.makedirs(folder, exist_ok=True)
    if kind == "json":
        for i, path in enumerate(files):
            with open(path, "w") as f:
                f.write('[{"id": %d, "name": "item %d", "price": %d.5},'
                        ' {"id": %d, "name": "other", "price": 1}]\n' % (i, i, i, i + 1))
    else:
        from PIL import Image
        img = Image.new("RGB", (64, 48))
        img.putdata([((x * 4) % 256, (y * 5) % 256, (x + y) % 256)
                     for y in range(48) for x in range(64)])
        img.save(files[0])
        data = open(files[0], "rb").read()
        for path in files[1:]:
            with open(path, "wb") as f:
                f.write(data)
    return folder, files


def row(label, results, ours="transmuto"):
    base = results[ours]
    cells = []
    for name, r in results.items():
        if r is None:
            cells.append(f"{name} failed")
            continue
        ratio = "" if name == ours or base is None else f" ({r[0] / base[0]:.2f}x ours)"
        cells.append(f"{name} {r[0]:.3f} s {r[1]:.0f} MiB{ratio}")
    print(f"| {label} | " + " | ".join(cells) + " |", flush=True)


out = os.path.join(work, "out")
ours_by_kind = {}
kinds = os.environ.get("KINDS", "json png").split()
for kind, target, script in (("json", "csv", PY_JSON_CSV), ("png", "jpeg", PY_PNG_JPEG)):
    if kind not in kinds:
        continue
    for n in counts:
        folder, files = make_inputs(kind, n)
        cmds = [
            ("transmuto", [cli, "convert", "--to", target, "-o", out, *files]),
            ("python3", [sys.executable, "-c", script, out, *files]),
            ("cp -r", ["cp", "-r", folder, os.path.join(out, "copy")]),
        ]
        results = timed_alternating(cmds, runs, out)
        row(f"{n} {kind} -> {target}", results)
        if results["transmuto"]:
            ours_by_kind.setdefault(kind, []).append((n, results["transmuto"][0],
                                                     results["transmuto"][1]))

print()
for kind, rows in ours_by_kind.items():
    for (n0, t0, m0), (n1, t1, m1) in zip(rows, rows[1:]):
        print(f"{kind}: {n1 // n0}x the files took {t1 / t0:.1f}x the time, "
              f"{m1 / m0:.1f}x the peak memory", flush=True)

# Start-up: one tiny YAML file, many runs alternating with `cp` of the same file, medians.
tiny = os.path.join(work, "in", "tiny.yaml")
os.makedirs(os.path.dirname(tiny), exist_ok=True)  # KINDS="" runs this case alone.
os.makedirs(out, exist_ok=True)
with open(tiny, "w") as f:
    f.write("name: tiny\nitems: [1, 2, 3]\n")
starts = {
    "transmuto": [cli, "convert", "--to", "json", "-o", out, "--overwrite", tiny],
    "cp": ["cp", tiny, os.path.join(out, "tiny.copy.yaml")],
}
times = {name: [] for name in starts}
for _ in range(max(20, runs)):
    for name, cmd in starts.items():
        t = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        times[name].append(time.perf_counter() - t)
ours, cp = (statistics.median(times[n]) * 1000 for n in ("transmuto", "cp"))
print(f"\none tiny YAML -> JSON: median {ours:.1f} ms, cp {cp:.1f} ms "
      f"({cp / ours:.2f}x ours) over {len(times['cp'])} runs; "
      f"load average {os.getloadavg()[0]:.2f}", flush=True)
