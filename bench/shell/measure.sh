#!/usr/bin/env bash
# Start-up time (process start to page loaded, as the program logs it) and idle memory (PSS of
# the program and its web-engine children) of the desktop window, offscreen.
# Usage: bench/shell/measure.sh [RUNS]   (prints every run, then the medians)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-10}"
bin="${TRANSMUTO_BIN:-$root/build/transmuto}"
[ -x "$bin" ] || "$root/scripts/build" >/dev/null

pss_tree() {  # Sum of Pss (kB) over a process and all its descendants.
  local total=0 pid
  for pid in $(pstree -p -T "$1" | grep -o '([0-9]\+)' | tr -d '()'); do
    local v
    v=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

# Processes outside the tree that map the web engine's library. Its code pages are shared with
# them, and PSS splits a shared page between the processes mapping it, so another window, an
# end-to-end test or a browser built on the same engine running beside this one lowers the figure.
sharers() {
  local tree=" $(pstree -p -T "$1" | grep -o '([0-9]\+)' | tr -d '()' | tr '\n' ' ') " n=0 f p
  for f in $(grep -l 'libQt6WebEngineCore' /proc/[0-9]*/maps 2>/dev/null); do
    p=${f#/proc/}; p=${p%/maps}
    [[ "$tree" == *" $p "* ]] || n=$((n + 1))
  done
  echo "$n"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Each run: a fresh data folder, the time to the loaded page, then the idle memory once the
# page has settled.
times=()
pss_runs=()
for i in $(seq "$runs"); do
  home="$(mktemp -d)"
  LOCALAPPDATA="$home" QT_QPA_PLATFORM=offscreen "$bin" >/dev/null 2>&1 &
  pid=$!
  log="$home/Transmuto/logs/app.log"
  for _ in $(seq 300); do
    grep -q 'Page loaded after' "$log" 2>/dev/null && break
    sleep 0.05
  done
  ms=$(grep -o 'Page loaded after [0-9]*' "$log" | grep -o '[0-9]*$')
  times+=("$ms")
  # Idle: the start-up probe of FFmpeg and Calibre has logged both answers (at most 20 s), then
  # the page has had 3 s to settle.
  for _ in $(seq 200); do
    [ "$(grep -cE ' is (installed|not installed)' "$log" 2>/dev/null)" -ge 2 ] && break
    sleep 0.1
  done
  sleep 3
  pss_runs+=("$(( $(pss_tree "$pid") / 1024 ))")
  echo "run $i: page loaded after $ms ms, idle PSS ${pss_runs[-1]} MiB, processes: $(pstree -p -T "$pid" | grep -o '([0-9]\+)' | wc -l), other processes sharing the engine: $(sharers "$pid"), load: $(cut -d' ' -f1-3 /proc/loadavg)"
  kill -TERM "$pid"; wait "$pid" || true
  rm -rf "$home"
done
echo "start to page loaded (ms), $runs runs: $(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' '); median $(printf '%s\n' "${times[@]}" | median) ms"
echo "idle PSS of the process tree (MiB), $runs runs: $(printf '%s\n' "${pss_runs[@]}" | sort -n | tr '\n' ' '); median $(printf '%s\n' "${pss_runs[@]}" | median) MiB"
