#!/usr/bin/env bash
# Installs what the build and the tests need (when run as root; otherwise prints the exact
# command to run), then configures and builds into build/. Sourced by run and test.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libtelnet-dev
          tmux socat lrzsz python3 minicom picocom man-db groff-base vttest vim-tiny)
# The Debian package's tests need these; as root they come along, else those tests skip.
if [ "$(id -u)" -eq 0 ]; then packages+=(dpkg-dev lintian bash-completion); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run this, then try again:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

build_type=${BUILD_TYPE:-RelWithDebInfo}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build build -j"$(nproc)"
