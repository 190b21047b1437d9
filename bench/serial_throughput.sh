#!/usr/bin/env bash
# 10 MiB of text from a pty peer through varnoket's serial driver and terminal loop into its
# window in tmux (80 x 25), and the same into picocom on the same kind of pty, side by side;
# then varnoket's system calls under strace. See serial_throughput.py for the details.
#   bench/serial_throughput.sh [--install] [BUILD_DIR]
#   environment: MIB (10), RUNS (5), FLOW (kernel: the peer's pty keeps IXON; peer: the
#   peer pauses at XOFF itself), EMULATION (tty; ansi; both: tty and ansi side by side)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
install=0
if [ "${1:-}" = "--install" ]; then install=1; shift; fi
. "$here/bench_build.sh"
build=$(bench_build "${1:-}")
varnoket=$(bench_varnoket "$build")

missing=()
for tool in tmux picocom strace perf; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ] && [ $install = 1 ]; then
  pkgs=()
  for tool in "${missing[@]}"; do
    case $tool in perf) pkgs+=(linux-perf) ;; *) pkgs+=("$tool") ;; esac
  done
  apt-get install -y "${pkgs[@]}" >/dev/null
fi
command -v tmux >/dev/null || { echo "tmux is needed (apt-get install tmux)" >&2; exit 1; }
args=(--varnoket "$varnoket" --mib "${MIB:-10}" --runs "${RUNS:-5}" --flow "${FLOW:-kernel}"
      --emulation "${EMULATION:-tty}")
if command -v picocom >/dev/null; then
  args+=(--picocom)
else
  echo "(picocom missing: no side-by-side figure; apt-get install picocom, or --install)"
fi
command -v strace >/dev/null || args+=(--no-strace)
cd "$here"
exec python3 serial_throughput.py "${args[@]}"
