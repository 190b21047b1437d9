#!/usr/bin/env bash
# Builds the benchmarks and varnoket (Release) and runs every benchmark in turn, the figures
# to stdout and to RESULTS (default: a file in /tmp named after the date).
#   bench/run_benchmarks.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-${BUILD_DIR:-$repo/build-bench}}
build=$(mkdir -p "$build" && cd "$build" && pwd)
results=${RESULTS:-/tmp/varnoket-bench-$(date +%Y%m%d-%H%M%S).txt}

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
  cmake -S "$repo" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target varnoket terminal_output_bench receive_path_bench editor_bench -j"$(nproc)" \
  >/dev/null

{
  echo "varnoket benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores," \
       "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), tmux $(tmux -V | cut -d' ' -f2)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo
  echo "== 1. terminal output into the window, display presenting =="
  "$here/terminal_output.sh" "$build"
  echo
  echo "== 2. serial throughput from a pty peer, varnoket and picocom in tmux =="
  "$here/serial_throughput.sh" "$build"
  echo
  echo "== 2a. ingest into tmux beside picocom, minicom and cat, through socat pty pairs =="
  "$here/ingest.sh" "$build"
  echo
  echo "== 2b. the ANSI window beside the teletype: the same text, then coloured =="
  EMULATION=both "$here/serial_throughput.sh" "$build"
  (cd /tmp && "$build/bench/terminal_output_bench" --mib 32 --runs 5 --ansi &&
     "$build/bench/receive_path_bench" --mib 16 --runs 5 --ansi)
  echo
  echo "== 3. start-up, memory, idle =="
  "$here/startup_idle.sh" "$build"
  echo
  echo "== 4. the editor on an 800-line text, each step presented =="
  "$build/bench/editor_bench"
  echo
  echo "== 5. XMODEM against lrzsz over a pty, and paced at 2400 baud =="
  "$here/xmodem_transfer.sh" "$build"
  echo
  echo "== 6. ZMODEM against lrzsz over a pty, and paced at 115200 baud =="
  "$here/zmodem_transfer.sh" "$build"
} 2>&1 | tee "$results"
echo "(figures kept in $results)"
