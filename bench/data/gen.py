#!/usr/bin/env python3
"""Writes reproducible benchmark inputs (fixed seeds) into the folder given as argument."""
import csv
import json
import random
import sys
from pathlib import Path

WORDS = ["alpha", "beta", "gamma", "delta", "数据", "转换", "文件", "测试", "naïve", "café",
         "Zürich", "東京", "hello, world", 'say "hi"', "line"]
CITIES = ["北京", "上海", "Berlin", "São Paulo", "New York", "深圳", "Paris", "Москва"]


def record(rng, i):
    return {
        "id": i,
        "name": " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3))),
        "price": round(rng.uniform(0, 10000), rng.randint(0, 4)),
        "active": rng.random() < 0.5,
        "note": None if rng.random() < 0.3 else rng.choice(WORDS),
        "tags": [rng.choice(WORDS), rng.randint(0, 1000), rng.random() < 0.5],
        "score": rng.random() * 10 ** rng.randint(-6, 8),
        "city": rng.choice(CITIES),
        "count": rng.randint(-10**9, 10**9),
        "desc": "".join(rng.choice("abcdefghij 中文,\"") for _ in range(rng.randint(5, 40))),
    }


def json_file(path, target_bytes, seed):
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8") as f:
        f.write("[")
        size, i = 1, 0
        while size < target_bytes:
            text = ("," if i else "") + json.dumps(record(rng, i), ensure_ascii=False)
            f.write(text)
            size += len(text.encode("utf-8"))
            i += 1
        f.write("]")


def csv_file(path, target_bytes, seed):
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = None
        i = 0
        while f.tell() < target_bytes:
            r = record(rng, i)
            r["tags"] = " ".join(str(t) for t in r["tags"])
            if w is None:
                w = csv.DictWriter(f, fieldnames=list(r.keys()), lineterminator="\n")
                w.writeheader()
            w.writerow(r)
            i += 1


def text_file(path, target_bytes, seed):
    rng = random.Random(seed)
    pieces = ["中文文本转换测试。", "Plain ASCII text line. ", "数字 12345 与符号！", "编码转换\n",
              "The quick brown fox. ", "简体中文字符集\n"]
    with open(path, "w", encoding="utf-8") as f:
        size = 0
        while size < target_bytes:
            chunk = "".join(rng.choice(pieces) for _ in range(200))
            f.write(chunk)
            size += len(chunk.encode("utf-8"))


def anchors_file(path, count, _seed):
    """A mapping of `count` anchored scalars, then a list of an alias to each."""
    with open(path, "w", encoding="utf-8") as f:
        for i in range(count):
            f.write(f"k{i}: &a{i} {i}\n")
        f.write("list:\n")
        for i in range(count):
            f.write(f"  - *a{i}\n")


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    mb = 1 << 20
    jobs = [
        ("json10.json", json_file, 10 * mb, 1),
        ("json100.json", json_file, 100 * mb, 2),
        ("csv100.csv", csv_file, 100 * mb, 3),
        ("yamlsrc.json", json_file, 14 * mb, 4),
        ("text50.txt", text_file, 50 * mb, 5),
        ("anchors20k.yaml", anchors_file, 20000, 6),
    ]
    for name, fn, size, seed in jobs:
        if not (out / name).exists():
            fn(out / name, size, seed)


if __name__ == "__main__":
    main()
