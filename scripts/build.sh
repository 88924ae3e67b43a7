#!/usr/bin/env bash
# Configures and builds the tree.
#   scripts/build.sh [release|debug|sanitize] [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-release}"
dir="${2:-$root/build/$mode}"

case "$mode" in
  release)  args=(-DCMAKE_BUILD_TYPE=Release) ;;
  debug)    args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  sanitize) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHM_SANITIZE=ON) ;;
  *) echo "unknown build mode: $mode" >&2; exit 2 ;;
esac

# Let clones in other folders share the compiler cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
