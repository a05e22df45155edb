#!/usr/bin/env python3
"""Times the engine's FFmpeg paths against the same FFmpeg commands, median of N runs."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed_alternating  # noqa: E402

cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
clip = os.path.join(work, "in", "clip720.mp4")
short = os.path.join(work, "in", "clip720-10s.mp4")
mkv = os.path.join(work, "in", "clip720.mkv")  # the same streams, for the MP4 target
out = os.path.join(work, "out")
head = ["ffmpeg", "-nostdin", "-protocol_whitelist", "file", "-f", "mov", "-i", "file:" + clip]
x264 = ["-c:v", "libx264", "-crf", "23"]
even = ["-pix_fmt", "yuv420p", "-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2"]
vp9 = ["-c:v", "libvpx-vp9", "-crf", "23", "-b:v", "0"]
ours_vp9 = vp9 + ["-row-mt", "1", "-deadline", "realtime", "-cpu-used", "4"]


def ours(target, src=clip):
    return [cli, "convert", "--to", target, "-o", out, src]


def direct(args, name, src=clip):
    return head[:-1] + ["file:" + src] + args + ["-y", "file:" + os.path.join(out, name)]


cases = [
    ("MP4->MKV", [
        ("transmuto", ours("mkv")),
        ("ffmpeg", direct(x264 + even + ["-c:a", "aac"], "f.mkv")),
    ]),
    ("MP4->MP3", [
        ("transmuto", ours("mp3")),
        ("ffmpeg", direct(["-vn", "-codec:a", "libmp3lame", "-b:a", "192k", "-ar", "44100"],
                          "f.mp3")),
    ]),
    # The same streams to MP4 (from the MKV copy) and to WebM, in turn.
    ("to MP4|WEBM", [
        ("transmuto MKV->MP4", ours("mp4", mkv)),
        ("transmuto MP4->WEBM", ours("webm")),
    ]),
    # VP9's own speed (no row threads, speed 1) takes too long for the whole minute: the first
    # ten seconds, with and without our speed arguments, give the time and size they cost.
    ("10s->WEBM", [
        ("ffmpeg ours", direct(ours_vp9 + ["-c:a", "libopus"], "o.webm", short)),
        ("ffmpeg vp9 defaults", direct(vp9 + ["-c:a", "libopus"], "d.webm", short)),
    ]),
]

# BENCH_CASES="MP4->MP3,MP4->MKV" measures only those cases.
only = [c for c in os.environ.get("BENCH_CASES", "").split(",") if c]
cases = [c for c in cases if not only or c[0] in only]

print(f"runs per command: {runs}, the commands of a case in turn; times are medians, memory is "
      "peak RSS; input: 60 s 1280x720 testsrc2 + sine, H.264/AAC")
print(f"{'case':<12} {'tool':<20} {'time s':>8} {'peak MiB':>9} {'size MB':>8} {'ratio':>7}  "
      "times")
results = {}
for name, tools in cases:
    base = None
    for tool, r in timed_alternating(tools, runs, out).items():
        if r is None:
            print(f"{name:<12} {tool:<20} {'failed':>8}")
            continue
        t, mem, written, times = r
        results[(name, tool)] = (t, written / 1e6)
        base = base or t
        print(f"{name:<12} {tool:<20} {t:8.2f} {mem:9.1f} {written / 1e6:8.2f} {t / base:7.3f}  "
              + " ".join(f"{x:.2f}" for x in times))

print()
for name in ("MP4->MKV", "MP4->MP3"):
    if (name, "transmuto") in results and (name, "ffmpeg") in results:
        ratio = results[(name, "transmuto")][0] / results[(name, "ffmpeg")][0]
        print(f"{name}: engine / direct FFmpeg = {ratio:.3f} (target <= 1.05)")
if ("to MP4|WEBM", "transmuto MP4->WEBM") in results and \
        ("to MP4|WEBM", "transmuto MKV->MP4") in results:
    w = results[("to MP4|WEBM", "transmuto MP4->WEBM")]
    m = results[("to MP4|WEBM", "transmuto MKV->MP4")]
    print(f"WEBM / MP4 time through the engine = {w[0] / m[0]:.2f} (target <= 3)")
    print(f"WEBM / MP4 size through the engine = {w[1] / m[1]:.2f}")
if ("10s->WEBM", "ffmpeg ours") in results and ("10s->WEBM", "ffmpeg vp9 defaults") in results:
    o, d = results[("10s->WEBM", "ffmpeg ours")], results[("10s->WEBM", "ffmpeg vp9 defaults")]
    print(f"VP9 at crf 23, our speed arguments / VP9 defaults: size {o[1] / d[1]:.3f}, "
          f"time {o[0] / d[0]:.3f}")
