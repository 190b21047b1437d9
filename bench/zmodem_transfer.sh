#!/usr/bin/env bash
# ZMODEM, 8 MiB over a pty: varnoket to rz and sz to varnoket (its auto-start), side by side
# with sz to rz on the same kind of pty; then paced at 115200 baud, the share of the line's
# byte rate. See zmodem_transfer.py for how the figures are taken.
#   bench/zmodem_transfer.sh [BUILD_DIR]
#   environment: MIB (8), RUNS (3), PACED_KIB (512)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_build.sh"
build=$(bench_build "${1:-}")
varnoket=$(bench_varnoket "$build")
for tool in tmux sz rz; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install tmux lrzsz)" >&2; exit 1; }
done
cd "$here"
exec python3 zmodem_transfer.py --varnoket "$varnoket" --mib "${MIB:-8}" --runs "${RUNS:-3}" \
  --paced-kib "${PACED_KIB:-512}"
