#!/usr/bin/env bash
# XMODEM-CRC, 1 MiB over a pty: varnoket to rx -c and sx to varnoket, side by side with sx to
# rx -c on the same kind of pty; then at a paced 2400 baud, the share of the stop-and-wait
# ceiling. See xmodem_transfer.py for how the figures are taken.
#   bench/xmodem_transfer.sh [BUILD_DIR]
#   environment: MIB (1), RUNS (3), PACED_KIB (8)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build-bench}}
[ -d "$build" ] || { echo "no build directory $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
varnoket="$build/varnoket/varnoket"
[ -x "$varnoket" ] || { echo "build $varnoket first" >&2; exit 1; }
for tool in tmux sx rx; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install tmux lrzsz)" >&2; exit 1; }
done
cd "$here"
exec python3 xmodem_transfer.py --varnoket "$varnoket" --mib "${MIB:-1}" --runs "${RUNS:-3}" \
  --paced-kib "${PACED_KIB:-8}"
