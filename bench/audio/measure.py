"""Runs the MP3 to WAV commands side by side and prints the table (see run.sh)."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed_runs  # noqa: E402


def commands(cli, src, out, bare_path):
    wav = os.path.join(out, os.path.splitext(os.path.basename(src))[0] + ".wav")
    convert = [cli, "convert", "--to", "wav", "-o", out, src]
    return [
        ("transmuto-cli convert", convert),
        # The same with only FFmpeg on PATH: the start-up probe of Calibre (a Python program
        # that takes seconds to print its version) is then skipped.
        ("  same, no Calibre on PATH", ["/usr/bin/env", "PATH=" + bare_path, *convert]),
        ("ffmpeg -i in.mp3 out.wav", ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", src,
                                      wav]),
        ("mpg123 -w out.wav in.mp3", ["mpg123", "-q", "-w", wav, src]),
    ]


def table(title, cli, src, out, runs, bare_path):
    print(f"\n{title}")
    print(f"{'command':28} {'time s':>8} {'peak MiB':>9} {'time / ours':>12}")
    ours = None
    for name, cmd in commands(cli, src, out, bare_path):
        res = timed_runs(cmd, runs, out)
        if res is None:
            print(f"{name:28} {'failed':>8}")
            continue
        secs, mib = res
        ours = ours if ours is not None else secs
        print(f"{name:28} {secs:8.2f} {mib:9.1f} {secs / ours if ours else 0:12.2f}")


def main():
    cli, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # The command line keeps its history and log here, not in the user's data folder.
    os.environ["LOCALAPPDATA"] = os.path.join(work, "appdata")
    out = os.path.join(work, "out")
    bare_path = os.path.join(work, "bin")
    os.makedirs(bare_path, exist_ok=True)
    link = os.path.join(bare_path, "ffmpeg")
    if not os.path.exists(link):
        os.symlink(shutil.which("ffmpeg"), link)
    table(f"MP3 to WAV, 10 minutes, 44.1 kHz stereo, 192 kb/s (median of {runs})", cli,
          os.path.join(work, "in", "ten.mp3"), out, runs, bare_path)
    table("MP3 to WAV, 60 minutes (one run; peak memory is the point)", cli,
          os.path.join(work, "in", "sixty.mp3"), out, 1, bare_path)


if __name__ == "__main__":
    main()
