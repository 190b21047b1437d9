#!/usr/bin/env bash
# varnoket's start-up to the first presented screen, its resident memory, and its CPU, wake-ups
# and system calls while idle on a silent line. See startup_idle.py for the details.
#   bench/startup_idle.sh [BUILD_DIR]        environment: RUNS (20), IDLE_SECONDS (10)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_build.sh"
build=$(bench_build "${1:-}")
varnoket=$(bench_varnoket "$build")
command -v tmux >/dev/null || { echo "tmux is needed (apt-get install tmux)" >&2; exit 1; }
args=(--varnoket "$varnoket" --runs "${RUNS:-20}" --idle-seconds "${IDLE_SECONDS:-10}")
command -v picocom >/dev/null && args+=(--picocom)
{ command -v minicom && command -v picocom; } >/dev/null && args+=(--peers)
cd "$here"
exec python3 startup_idle.py "${args[@]}"
