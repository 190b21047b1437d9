#!/usr/bin/env bash
# Received text into tmux side by side: varnoket (teletype and ANSI), picocom, minicom and cat
# in a raw pane, each on the far end of a socat pty pair, in interleaved rounds. See ingest.py.
#   bench/ingest.sh [BUILD_DIR]      environment: MIB (32), ROUNDS (5), PROGRAMS (all), LINK=1
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_build.sh"
build=$(bench_build "${1:-}")
varnoket=$(bench_varnoket "$build")
for tool in tmux socat; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install $tool)" >&2; exit 1; }
done
if [ -n "${PROGRAMS:-}" ]; then
  programs=$PROGRAMS
else
  programs=tty,ansi
  for peer in picocom minicom; do
    if command -v "$peer" >/dev/null; then programs+=",$peer"; else echo "($peer missing)"; fi
  done
  programs+=",cat"
fi
args=(--varnoket "$varnoket" --mib "${MIB:-32}" --rounds "${ROUNDS:-5}" --programs "$programs")
[ "${LINK:-0}" = 1 ] && args+=(--link)
cd "$here"
exec python3 ingest.py "${args[@]}"
