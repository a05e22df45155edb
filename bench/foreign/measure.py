#!/usr/bin/env python3
"""Times our CLI and its peers on inputs written by other programs: the commands of one case run
in turn, round after round, so a change in the machine's load falls on all alike. Prints one
table: median wall time, median processor time (user + system, which shows how many cores a tool
kept busy), peak RSS, and peer time ÷ ours, by wall time and by processor time (above 1 means
we are faster; on a busy machine the processor-time ratio is the steadier one). The image cases
also run each program held to one core: ours pinned with taskset (its decoder and encoder threads
then share that core), vips with VIPS_CONCURRENCY=1. CASES
(environment) limits the run to the cases whose names contain one of its words."""
import os
import shutil
import statistics
import subprocess
import sys

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
inp, out = os.path.join(work, "in"), os.path.join(work, "out")
IM = "/usr/bin/convert"  # ImageMagick by full path: no other `convert` on PATH.

PY_JSON_CSV = ("import json,csv,sys\n"
               "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
               "k=list(d[0].keys())\n"
               "w=csv.writer(open(sys.argv[2],'w',encoding='utf-8',newline=''),lineterminator='\\n')\n"
               "w.writerow(k)\n"
               "[w.writerow([r.get(c,'') for c in k]) for r in d]\n")
PY_YAML_JSON = ("import json,yaml,sys\n"
                "json.dump(yaml.load(open(sys.argv[1],encoding='utf-8'),Loader=yaml.CLoader),"
                "open(sys.argv[2],'w',encoding='utf-8'),indent=2,sort_keys=True,ensure_ascii=False)\n")
JQ_CSV = ("(.[0]|keys_unsorted) as $k | $k, (.[] | [.[$k[]] | if type == \"array\" or type == \"object\" "
          "then tojson else . end]) | @csv")


def ours(src, target, *sets):
    extra = [a for kv in sets for a in ("--set", kv)]
    return [cli, "convert", "--to", target, "-o", out, *extra, src]


def sh(cmd):
    return ["bash", "-c", cmd]


def once(cmd, env):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    res = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", *cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, env={**os.environ, **env})
    if res.returncode != 0:
        sys.stderr.write(res.stderr[-2000:])
        return None
    e, u, s, m = res.stderr.strip().splitlines()[-1].split()
    return float(e), float(u) + float(s), int(m) / 1024


def case(tools):
    rows = {name: [] for name, *_ in tools}
    for _ in range(runs):
        for name, cmd, env in tools:
            if rows[name] is not None:
                r = once(cmd, env)
                rows[name] = None if r is None else rows[name] + [r]
    return {n: None if r is None else tuple(statistics.median(x[i] for x in r) for i in range(2))
            + (max(x[2] for x in r),) for n, r in rows.items()}


def tool(name, cmd, **env):
    return name, cmd, env


Y = {k: f"{inp}/{k}" for k in ("k8s.pyyaml.yaml", "openapi.yq.yaml", "ci.hand.yaml")}
JQ, PYJ = f"{inp}/rows.jq.json", f"{inp}/rows.python.json"
PNG, CAM = f"{inp}/vips.png", f"{inp}/camera.jpg"
U8, GBK = f"{inp}/text.utf8.txt", f"{inp}/text.gbk.txt"
cases = [(f"YAML->JSON {k.split('.')[0]} ({k.split('.')[1]})", [
    tool("transmuto", ours(p, "json")),
    tool("PyYAML C", ["python3", "-c", PY_YAML_JSON, p, f"{out}/p.json"])]) for k, p in Y.items()]
cases += [(f"JSON->CSV {os.path.basename(p).split('.')[1]} indented", [
    tool("transmuto", ours(p, "csv")),
    tool("python3", ["python3", "-c", PY_JSON_CSV, p, f"{out}/p.csv"]),
    tool("jq", sh(f"jq -r '{JQ_CSV}' {p} > {out}/j.csv"))]) for p in (JQ, PYJ)]
cases += [
    ("PNG(vips)->JPEG 4000x3000", [
        tool("transmuto", ours(PNG, "jpeg")),
        tool("transmuto 1 core", ["taskset", "-c", "0", *ours(PNG, "jpeg")]),
        tool("vips", ["vips", "copy", PNG, f"{out}/v.jpg[Q=90]"]),
        tool("vips 1 thread", ["vips", "copy", PNG, f"{out}/v.jpg[Q=90]"], VIPS_CONCURRENCY="1"),
        tool("ImageMagick", [IM, PNG, "-quality", "90", f"{out}/c.jpg"])]),
    ("camera JPEG->PNG 6000x4000", [
        tool("transmuto", ours(CAM, "png")),
        tool("transmuto 1 core", ["taskset", "-c", "0", *ours(CAM, "png")]),
        tool("vips", ["vips", "copy", CAM, f"{out}/v.png"]),
        tool("vips 1 thread", ["vips", "copy", CAM, f"{out}/v.png"], VIPS_CONCURRENCY="1"),
        tool("ImageMagick", [IM, CAM, f"{out}/c.png"])]),
    ("UTF-8->GBK (iconv text)", [
        tool("transmuto", ours(U8, "txt", "sourceEncoding=utf-8", "targetEncoding=gbk")),
        tool("iconv", sh(f"iconv -f UTF-8 -t GBK {U8} > {out}/i.txt"))]),
    ("GBK->UTF-8 (iconv text)", [
        tool("transmuto", ours(GBK, "txt", "sourceEncoding=gbk", "targetEncoding=utf-8")),
        tool("iconv", sh(f"iconv -f GBK -t UTF-8 {GBK} > {out}/i.txt"))]),
]

wanted = os.environ.get("CASES", "").split()
cases = [c for c in cases if not wanted or any(w in c[0] for w in wanted)]
with open("/proc/loadavg") as f:
    print(f"load average at start: {' '.join(f.read().split()[:3])}; {os.cpu_count()} cores; "
          f"{runs} alternating runs, medians")
print(f"| {'case':28} | {'tool':13} | {'wall s':>7} | {'cpu s':>7} | {'peak MiB':>8} | {'÷ ours wall':>11} |"
      f" {'÷ ours cpu':>10} |")
print(f"|{'-' * 30}|{'-' * 15}|{'-' * 9}|{'-' * 9}|{'-' * 10}|{'-' * 13}|{'-' * 12}|")
for name, tools in cases:
    res = case(tools)
    base = res.get("transmuto")
    for t, r in res.items():
        if r is None:
            print(f"| {name:28} | {t:13} | {'failed':>7} | {'':>7} | {'':>8} | {'':>11} | {'':>10} |")
            continue
        mine = t == "transmuto" or not base
        wall = "" if mine else f"{r[0] / base[0]:.2f}×"
        cpu = "" if mine or base[1] <= 0 else f"{r[1] / base[1]:.2f}×"
        print(f"| {name:28} | {t:13} | {r[0]:7.2f} | {r[1]:7.2f} | {r[2]:8.0f} | {wall:>11} | {cpu:>10} |")
    sys.stdout.flush()
with open("/proc/loadavg") as f:
    print(f"load average at end: {' '.join(f.read().split()[:3])}")
