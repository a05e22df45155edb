"""Shared by the benchmark scripts: runs a command N times under /usr/bin/time."""
import os
import shutil
import statistics
import subprocess
import sys


def timed_runs(cmd, runs, out):
    """Median wall time (s) and peak RSS (MiB) over `runs` runs, each into an emptied `out`;
    None when the command fails."""
    times, mems = [], []
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        res = subprocess.run(["/usr/bin/time", "-f", "%e %M", *cmd], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        if res.returncode != 0:
            sys.stderr.write(res.stderr)
            return None
        e, m = res.stderr.strip().splitlines()[-1].split()
        times.append(float(e))
        mems.append(int(m) / 1024)
    return statistics.median(times), max(mems)
