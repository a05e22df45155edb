#!/usr/bin/env python3
"""Times each conversion for every tool, median of N runs taken in turn, with peak RSS from
/usr/bin/time. CASES (environment) limits the run to the cases whose names contain one of its
words."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed_alternating  # noqa: E402

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
inp = os.path.join(work, "in")
out = os.path.join(work, "out")

PY_JSON_CSV = ("import json,csv,sys\n"
               "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
               "k=list(d[0].keys())\n"
               "w=csv.writer(open(sys.argv[2],'w',encoding='utf-8',newline=''),lineterminator='\\n')\n"
               "w.writerow(k)\n"
               "[w.writerow([r.get(c,'') for c in k]) for r in d]\n")
PY_CSV_JSON = ("import json,csv,sys\n"
               "r=list(csv.DictReader(open(sys.argv[1],encoding='utf-8',newline='')))\n"
               "json.dump(r,open(sys.argv[2],'w',encoding='utf-8'),indent=2,sort_keys=True,ensure_ascii=False)\n")
PY_JSON_YAML = ("import json,yaml,sys\n"
                "yaml.dump(json.load(open(sys.argv[1],encoding='utf-8')),open(sys.argv[2],'w',encoding='utf-8'),"
                "Dumper=yaml.CDumper,indent=4,allow_unicode=True,width=1<<30)\n")
PY_YAML_JSON = ("import json,yaml,sys\n"
                "json.dump(yaml.load(open(sys.argv[1],encoding='utf-8'),Loader=yaml.CLoader),"
                "open(sys.argv[2],'w',encoding='utf-8'),indent=2,sort_keys=True,ensure_ascii=False)\n")


def ours(src, target, extra=()):
    return [cli, "convert", "--to", target, "-o", out, *extra, src]


def sh(cmd):
    return ["bash", "-c", cmd]


J100, J10, C100 = f"{inp}/json100.json", f"{inp}/json10.json", f"{inp}/csv100.csv"
Y20, T8, TG = f"{inp}/yaml20.yaml", f"{inp}/text50.txt", f"{inp}/text50.gbk.txt"
cases = [
    ("JSON->CSV 10MB", J10, [
        ("transmuto", ours(J10, "csv")),
        ("python3", ["python3", "-c", PY_JSON_CSV, J10, f"{out}/p.csv"]),
        ("jq", sh(f"jq -r '(.[0]|keys_unsorted) as $k | $k, (.[] | [.[$k[]] | if type == \"array\" or type == \"object\" then tojson else . end]) | @csv' {J10} > {out}/j.csv")),
        ("mlr", sh(f"mlr --ijson --ocsv cat {J10} > {out}/m.csv")),
    ]),
    ("JSON->CSV 100MB", J100, [
        ("transmuto", ours(J100, "csv")),
        ("python3", ["python3", "-c", PY_JSON_CSV, J100, f"{out}/p.csv"]),
        ("jq", sh(f"jq -r '(.[0]|keys_unsorted) as $k | $k, (.[] | [.[$k[]] | if type == \"array\" or type == \"object\" then tojson else . end]) | @csv' {J100} > {out}/j.csv")),
        ("mlr", sh(f"mlr --ijson --ocsv cat {J100} > {out}/m.csv")),
    ]),
    ("CSV->JSON 100MB", C100, [
        ("transmuto", ours(C100, "json")),
        ("python3", ["python3", "-c", PY_CSV_JSON, C100, f"{out}/p.json"]),
        ("mlr", sh(f"mlr --icsv --ojson cat {C100} > {out}/m.json")),
    ]),
    ("JSON->YAML 14MB json", f"{inp}/yamlsrc.json", [
        ("transmuto", ours(f"{inp}/yamlsrc.json", "yaml")),
        ("pyyaml-C", ["python3", "-c", PY_JSON_YAML, f"{inp}/yamlsrc.json", f"{out}/p.yaml"]),
    ]),
    ("YAML->JSON 20MB", Y20, [
        ("transmuto", ours(Y20, "json")),
        ("pyyaml-C", ["python3", "-c", PY_YAML_JSON, Y20, f"{out}/p.json"]),
    ]),
    ("YAML->JSON 20k anchors", f"{inp}/anchors20k.yaml", [
        ("transmuto", ours(f"{inp}/anchors20k.yaml", "json")),
        ("pyyaml-C", ["python3", "-c", PY_YAML_JSON, f"{inp}/anchors20k.yaml", f"{out}/p.json"]),
    ]),
    ("UTF-8->GBK 50MB", T8, [
        ("transmuto", ours(T8, "txt", ["--set", "sourceEncoding=utf-8", "--set", "targetEncoding=gbk"])),
        ("iconv", sh(f"iconv -f UTF-8 -t GBK {T8} > {out}/i.txt")),
    ]),
    ("GBK->UTF-8 50MB", TG, [
        ("transmuto", ours(TG, "txt", ["--set", "sourceEncoding=gbk", "--set", "targetEncoding=utf-8"])),
        ("iconv", sh(f"iconv -f GBK -t UTF-8 {TG} > {out}/i.txt")),
    ]),
]

wanted = os.environ.get("CASES", "").split()
cases = [c for c in cases if not wanted or any(w in c[0] for w in wanted)]
print(f"runs per command: {runs}, in turn; times are medians, memory is peak RSS; "
      f"load {os.getloadavg()[0]:.2f}")
print(f"{'conversion':24} {'tool':10} {'time s':>8} {'peak MiB':>9} {'ratio':>8}  {'mem/input':>9}")
for name, src, tools in cases:
    size_mib = os.path.getsize(src) / (1 << 20)
    results = timed_alternating(tools, runs, out)
    base = results.get("transmuto")
    for tool, r in results.items():
        if r is None:
            print(f"{name:24} {tool:10} {'failed':>8}")
            continue
        ratio = "" if tool == "transmuto" or not base else f"{r[0] / base[0]:7.1f}x"
        print(f"{name:24} {tool:10} {r[0]:8.2f} {r[1]:9.0f} {ratio:>8}  {r[1] / size_mib:9.2f}")
    sys.stdout.flush()
