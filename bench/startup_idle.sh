#!/usr/bin/env bash
# varnoket's start-up to the first presented screen, its resident memory, and its CPU, wake-ups
# and system calls while idle on a silent line. See startup_idle.py for the details.
#   bench/startup_idle.sh [BUILD_DIR]        environment: RUNS (20), IDLE_SECONDS (10)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build-bench}}
[ -d "$build" ] || { echo "no build directory $build" >&2; exit 1; }
build=$(cd "$build" && pwd)
varnoket="$build/varnoket/varnoket"
[ -x "$varnoket" ] || { echo "build $varnoket first" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tmux is needed (apt-get install tmux)" >&2; exit 1; }
args=(--varnoket "$varnoket" --runs "${RUNS:-20}" --idle-seconds "${IDLE_SECONDS:-10}")
command -v picocom >/dev/null && args+=(--picocom)
cd "$here"
exec python3 startup_idle.py "${args[@]}"
