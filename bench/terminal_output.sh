#!/usr/bin/env bash
# The display benchmarks: terminal_output_bench (the terminal window alone) and
# receive_path_bench (serial driver, terminal loop and window over an in-memory line), each
# presenting into tmux at 80 x 25 (the figure that matters) and into a drained pty.
#   bench/terminal_output.sh [BUILD_DIR] [MIB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_build.sh"
build=$(bench_build "${1:-}")
mib=${2:-64}
command -v tmux >/dev/null || { echo "tmux is needed (apt-get install tmux)" >&2; exit 1; }

work=$(mktemp -d /tmp/vkbench-output-XXXXXX)
sock="vkbench-output-$$"
sock_path="${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$sock"
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -f "$sock_path"  # the server leaves its socket file behind
  rm -rf "$work"
}
trap cleanup EXIT

# Runs one benchmark inside a private tmux server (80 x 25) and prints its figures.
in_tmux() {
  local program=$1; shift
  rm -f "$work/out" "$work/done"
  (cd "$work" && env -u TMUX tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 \
    "'$program' --tty --out '$work/out' $*; touch '$work/done'")
  for _ in $(seq 1 1200); do [ -e "$work/done" ] && break; sleep 0.1; done
  [ -e "$work/done" ] || { echo "$program did not finish in tmux" >&2; return 1; }
  cat "$work/out"
  tmux -L "$sock" kill-server 2>/dev/null || true
}

for b in terminal_output_bench receive_path_bench; do
  [ -x "$build/bench/$b" ] || { echo "build $build/bench/$b first" >&2; exit 1; }
done
cd "$work"  # the receive path starts varnoket, which reads varnoket.cfg here: none
in_tmux "$build/bench/terminal_output_bench" --mib "$mib"
"$build/bench/terminal_output_bench" --mib "$mib"
in_tmux "$build/bench/receive_path_bench" --mib "$((mib / 2))"
"$build/bench/receive_path_bench" --mib "$((mib / 2))"
