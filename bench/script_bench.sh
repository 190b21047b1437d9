#!/usr/bin/env bash
# The script interpreter and Lua 5.4 on the same loop of simple statements (the loop's
# comparison, an increment, an assignment of a sum), in one run. Installs Debian's lua5.4
# when run as root and it is missing.
#   bench/script_bench.sh [BUILD_DIR] [OUTER]     OUTER times 30000 inner passes (default 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=${1:-$repo/build-bench}
outer=${2:-200}
mkdir -p "$build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target script_bench >/dev/null

if ! command -v lua5.4 >/dev/null && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lua5.4 >/dev/null
fi

"$build/bench/script_bench" --outer "$outer" --runs 3
if command -v lua5.4 >/dev/null; then
  lua5.4 - "$outer" <<'LUA'
local outer = tonumber(arg[1])
local best = 0
for run = 1, 3 do
  local t0 = os.clock()
  local j, k, s = 0, 3, 0
  while j < outer do
    local i = 0
    while i < 30000 do
      i = i + 1
      s = i + k
    end
    j = j + 1
  end
  local rate = 3 * 30000 * outer / (os.clock() - t0)
  if rate > best then best = rate end
end
print(string.format("lua 5.4 (same loop, locals): best %.2f million statements a second", best / 1e6))
LUA
else
  echo "lua5.4 not installed (run as root to install it): no comparison"
fi
