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
# Objects built with precompiled headers are cached too (no source uses the
# time macros), and a header this build generates may be newer than the
# compile that reads it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

cmake -S "$root" -B "$dir" -G Ninja "${args[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)"
