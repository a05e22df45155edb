"""Shared by the benchmark scripts: runs commands under /usr/bin/time."""
import os
import shutil
import statistics
import subprocess
import sys


def timed_once(cmd, out):
    """Wall time (s), peak RSS (MiB) and bytes written into `out` (emptied first) by one run;
    None when the command fails."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    res = subprocess.run(["/usr/bin/time", "-f", "%e %M", *cmd], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    if res.returncode != 0:
        sys.stderr.write(res.stderr)
        return None
    e, m = res.stderr.strip().splitlines()[-1].split()
    written = sum(os.path.getsize(os.path.join(out, f)) for f in os.listdir(out))
    return float(e), int(m) / 1024, written


def timed_runs(cmd, runs, out):
    """Median wall time (s) and peak RSS (MiB) over `runs` runs, each into an emptied `out`;
    None when the command fails."""
    times, mems = [], []
    for _ in range(runs):
        r = timed_once(cmd, out)
        if r is None:
            return None
        times.append(r[0])
        mems.append(r[1])
    return statistics.median(times), max(mems)


def timed_alternating(cmds, runs, out):
    """The commands of `cmds` (name, argv) run in turn for `runs` rounds, so that a change in
    the machine's load falls on all of them alike. Per name: median wall time (s), peak RSS
    (MiB), bytes written by the last run and the list of times; None for a command that
    failed."""
    runs_of = {name: [] for name, _ in cmds}
    failed = set()
    for _ in range(runs):
        for name, cmd in cmds:
            if name in failed:
                continue
            r = timed_once(cmd, out)
            if r is None:
                failed.add(name)
            else:
                runs_of[name].append(r)
    return {name: None if name in failed else
            (statistics.median(r[0] for r in rs), max(r[1] for r in rs), rs[-1][2],
             [r[0] for r in rs])
            for name, rs in runs_of.items()}
