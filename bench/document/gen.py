"""Writes a reproducible Markdown document of about SIZE bytes (default 5 MB): headings, nested
lists, tables, fenced code, links, emphasis, English and Chinese text.
Usage: gen.py OUTPUT [SIZE]"""
import random
import sys

WORDS = ("convert format file option window engine task history output folder image audio "
         "video document markdown table list quote code link value stream buffer page").split()
HANZI = "转换格式文件选项窗口引擎任务历史输出文件夹图像音频视频文档表格列表引用代码链接数值页面"


def sentence(rng):
    parts = []
    for _ in range(rng.randint(8, 18)):
        r = rng.random()
        w = rng.choice(WORDS)
        if r < 0.06:
            w = "**" + w + "**"
        elif r < 0.12:
            w = "*" + w + "*"
        elif r < 0.15:
            w = "`" + w + "()`"
        elif r < 0.18:
            w = "[" + w + "](https://example.com/" + w + ")"
        elif r < 0.28:
            w = "".join(rng.choice(HANZI) for _ in range(rng.randint(2, 6)))
        parts.append(w)
    s = " ".join(parts)
    return s[0].upper() + s[1:] + rng.choice([".", ".", "?", "!", "。"])


def section(rng, n):
    out = ["# Chapter %d: %s %s" % (n, rng.choice(WORDS), rng.choice(HANZI) * 2), ""]
    for k in range(3):
        out += ["## Section %d.%d" % (n, k), ""]
        out += [" ".join(sentence(rng) for _ in range(4)), ""]
        for i in range(4):
            out.append("- " + sentence(rng))
            for _ in range(2):
                out.append("  1. " + sentence(rng))
                out.append("     - " + sentence(rng))
        out.append("")
        out += ["| Name | 名称 | Size | Note |", "|:-----|:----:|-----:|------|"]
        for i in range(6):
            out.append("| %s | %s | %d | %s |" % (rng.choice(WORDS), rng.choice(HANZI) * 3,
                                                   rng.randint(1, 99999), sentence(rng)))
        out.append("")
        out += ["```cpp", "int main() {"]
        for i in range(6):
            out.append("  auto %s = %d;  // %s" % (rng.choice(WORDS), i, rng.choice(WORDS)))
        out += ["", "  return 0;", "}", "```", ""]
        out += ["> " + sentence(rng), "> " + sentence(rng), ""]
    return out


def main():
    path = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 5 * 1000 * 1000
    rng = random.Random(17)
    total, n = 0, 1
    with open(path, "w", encoding="utf-8") as f:
        while total < size:
            text = "\n".join(section(rng, n)) + "\n"
            f.write(text)
            total += len(text.encode("utf-8"))
            n += 1


if __name__ == "__main__":
    main()
