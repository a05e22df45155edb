#!/usr/bin/env python3
"""Writes benchmark inputs the way other programs write them (fixed seeds), into the folder given
as the first argument: YAML from PyYAML's C dumper and from yq, a hand-kept CI workflow file with
comments, and JSON as jq and python's json module indent it. Needs python3-yaml, jq and yq."""
import json
import random
import subprocess
import sys
from pathlib import Path

import yaml

MB = 1 << 20
WORDS = ["alpha", "beta", "gamma", "delta", "数据", "转换", "文件", "naïve", "café", "Zürich",
         "東京", "hello, world", 'say "hi"', "it's", "x: y", "#hash", "- dash", "yes", "1.5",
         "null", "2024-01-31", "  padded", "tab\there", "@at", "a & b < c"]


def sentence(rng, lo, hi):
    return " ".join(rng.choice(WORDS) for _ in range(rng.randint(lo, hi)))


def block_literal(dumper, data):
    """The common recipe for readable multi-line values: `|` blocks."""
    style = "|" if "\n" in data and not data.startswith(" ") else None
    return dumper.represent_scalar("tag:yaml.org,2002:str", data, style=style)


def k8s_resource(rng, i, shared_labels):
    name = f"svc-{i}-{rng.choice(['api', 'web', 'worker', '数据'])}"
    script = "\n".join(f"echo {sentence(rng, 1, 4)!r} >> /var/log/run.log" for _ in range(rng.randint(1, 5)))
    return {
        "apiVersion": "apps/v1", "kind": "Deployment",
        "metadata": {"name": name, "namespace": "prod", "labels": shared_labels[i % len(shared_labels)],
                     "annotations": {"description": sentence(rng, 8, 30)}},
        "spec": {
            "replicas": rng.randint(1, 12),
            "selector": {"matchLabels": {"app": name}},
            "template": {"spec": {"containers": [{
                "name": name, "image": f"registry.example.com/{name}:1.{rng.randint(0, 40)}.{rng.randint(0, 9)}",
                "args": ["--port", str(rng.randint(1000, 9999)), "--verbose"],
                "ports": [{"containerPort": rng.randint(1000, 9999), "protocol": "TCP"}],
                "env": [{"name": f"VAR_{k}", "value": rng.choice([sentence(rng, 1, 3), str(rng.random())])}
                        for k in range(rng.randint(1, 6))],
                "resources": {"limits": {"cpu": f"{rng.randint(1, 8) * 250}m", "memory": f"{rng.randint(1, 16)}Gi"}},
                "command": ["/bin/sh", "-c", script + "\n"],
            }]}},
        },
    }


def k8s_yaml(path, target, seed):
    """Kubernetes-like manifests as PyYAML's C dumper writes them: `|` blocks for multi-line
    strings, flow style for leaf lists, anchors for labels shared between resources, and long
    strings folded at 80 columns."""
    rng = random.Random(seed)
    yaml.add_representer(str, block_literal, Dumper=yaml.CDumper)
    shared = [{"team": f"team-{k}", "tier": rng.choice(["front", "back"])} for k in range(20)]
    items, size, i = [], 0, 0
    while size < target:
        items.append(k8s_resource(rng, i, shared))
        size += 1400
        i += 1
    doc = {"apiVersion": "v1", "kind": "List", "items": items}
    with open(path, "w", encoding="utf-8") as f:
        yaml.dump(doc, f, Dumper=yaml.CDumper, allow_unicode=True, default_flow_style=None)


def openapi_json(rng, target):
    paths, size, i = {}, 0, 0
    while size < target:
        params = [{"name": f"p{k}", "in": rng.choice(["query", "path"]), "required": rng.random() < 0.5,
                   "description": sentence(rng, 3, 25), "schema": {"type": "string",
                                                                   "enum": [sentence(rng, 1, 1) for _ in range(3)]}}
                  for k in range(rng.randint(0, 4))]
        paths[f"/v1/resource{i}/{{id}}"] = {rng.choice(["get", "post", "put"]): {
            "operationId": f"op{i}", "summary": sentence(rng, 2, 6), "description": sentence(rng, 10, 40),
            "tags": [rng.choice(["users", "orders", "数据"])], "parameters": params,
            "responses": {"200": {"description": "OK", "content": {"application/json": {"schema": {
                "type": "object", "required": ["id", "name"],
                "properties": {"id": {"type": "integer", "format": "int64", "example": rng.randint(0, 10**9)},
                               "name": {"type": "string", "example": sentence(rng, 1, 3)},
                               "price": {"type": "number", "example": round(rng.uniform(0, 1e4), 2)}}}}}},
                "404": {"description": "Not found"}}}}
        size += 900
        i += 1
    return {"openapi": "3.0.3", "info": {"title": "Bench API", "version": "1.0.0"}, "paths": paths}


def openapi_yaml(path, target, seed):
    """An OpenAPI-like document as yq -y writes it (long strings folded, quoted where needed)."""
    doc = json.dumps(openapi_json(random.Random(seed), target), ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        subprocess.run(["yq", "-y", "."], input=doc.encode(), stdout=f, check=True)


CI_JOB = """\
  build-{i}:
    runs-on: ${{{{ matrix.os }}}}  # one runner per system
    timeout-minutes: {t}
    strategy:
      fail-fast: false
      matrix:
        os: [ubuntu-latest, windows-latest, macos-latest]
        python: ['3.10', '3.11', "3.12"]
    env:
      CACHE_KEY: cache-{i}-v{v}   # bump to reset
      DEBUG: false
    steps:
      - uses: actions/checkout@v4
      - name: Set up job {i}
        uses: actions/setup-python@v5
        with:
          python-version: ${{{{ matrix.python }}}}
      - name: Install
        run: |
          python -m pip install --upgrade pip
          pip install -r requirements.txt  # pinned
          echo "job {i}: {s}"

      - name: Describe
        run: >
          This step folds its lines
          into one: {s}

          and keeps a paragraph break.
      - name: Test
        run: pytest -q tests/{i} --maxfail={t}
        if: github.event_name == 'push'  # skip on pull requests
"""


def ci_yaml(path, target, seed):
    """A CI workflow as people write one: comments after values, flow sequences, `|` and `>`
    blocks, quoted versions. No tab characters (editors keep them out of YAML files); "on" is
    quoted, as YAML 1.1 readers such as PyYAML would take it for a boolean key."""
    rng = random.Random(seed)
    global WORDS
    kept, WORDS = WORDS, [w for w in WORDS if "\t" not in w]
    try:
        ci_lines(path, target, rng)
    finally:
        WORDS = kept


def ci_lines(path, target, rng):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# Continuous integration\nname: CI\n\n\"on\":\n  push:\n    branches: [main]\n"
                "  pull_request:\n    branches: [ main, 'release/**' ]\n\njobs:\n")
        size, i = 0, 0
        while size < target:
            text = CI_JOB.format(i=i, t=rng.randint(5, 60), v=rng.randint(1, 9), s=sentence(rng, 2, 8))
            f.write(text)
            size += len(text.encode())
            i += 1


def json_rows(rng, target):
    rows, size, i = [], 0, 0
    while size < target:
        rows.append({
            "id": i, "name": sentence(rng, 1, 3), "active": rng.random() < 0.5,
            "price": round(rng.uniform(0, 1e4), rng.randint(0, 4)),
            "owner": {"name": sentence(rng, 1, 2), "email": f"user{i}@example.com",
                      "address": {"city": rng.choice(["北京", "Berlin", "São Paulo"]), "zip": f"{rng.randint(0, 99999):05d}"}},
            "tags": [rng.choice(WORDS) for _ in range(rng.randint(0, 4))],
            "note": None if rng.random() < 0.3 else sentence(rng, 2, 8),
        })
        size += 330
        i += 1
    return rows


def jq_json(path, target, seed):
    """Rows of nested objects as `jq .` indents them."""
    text = json.dumps(json_rows(random.Random(seed), target), ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        subprocess.run(["jq", "."], input=text.encode(), stdout=f, check=True)


def python_json(path, target, seed):
    """The same as python's json.dump(indent=4) writes it (non-ASCII as \\u escapes)."""
    with open(path, "w", encoding="utf-8") as f:
        json.dump(json_rows(random.Random(seed), target), f, indent=4)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    jobs = [
        ("k8s.pyyaml.yaml", k8s_yaml, 8 * MB, 1),
        ("openapi.yq.yaml", openapi_yaml, 8 * MB, 2),
        ("ci.hand.yaml", ci_yaml, 8 * MB, 3),
        ("rows.jq.json", jq_json, 50 * MB, 4),
        ("rows.python.json", python_json, 50 * MB, 5),
    ]
    # A file written by an older version of this script is written again.
    written_by = Path(__file__).stat().st_mtime
    for name, fn, size, seed in jobs:
        path = out / name
        if not path.exists() or path.stat().st_mtime < written_by:
            path.unlink(missing_ok=True)
            fn(path, size, seed)


if __name__ == "__main__":
    main()
