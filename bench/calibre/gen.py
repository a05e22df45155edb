#!/usr/bin/env python3
"""Writes a reproducible plain text of about SIZE bytes (default 1 MB): chapters of paragraphs of
seeded words. Usage: gen.py PATH [SIZE]"""
import os
import random
import sys

path = sys.argv[1]
target = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
if os.path.exists(path):
    sys.exit(0)
rng = random.Random(18)
words = ("harbour lighthouse keeper silver boat dawn bell noon tide rope sail gull stone pier "
         "lantern fog morning evening quiet river cliff salt net wind wave shore island").split()
parts = []
size = 0
chapter = 0
while size < target:
    chapter += 1
    parts.append(f"Chapter {chapter}\n\n")
    for _ in range(20):
        sentences = []
        for _ in range(rng.randint(3, 7)):
            s = " ".join(rng.choice(words) for _ in range(rng.randint(6, 16)))
            sentences.append(s.capitalize() + ".")
        parts.append(" ".join(sentences) + "\n\n")
    size = sum(len(p) for p in parts)
with open(path, "w", encoding="utf-8") as f:
    f.write("".join(parts))
