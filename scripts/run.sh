#!/usr/bin/env bash
# Builds the player (nothing else) and plays the built-in demo project.
#   scripts/run.sh [player options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/player"

if [ ! -f "$root/apps/player/CMakeLists.txt" ]; then
  echo "The player does not exist yet: the core platform, the GPU and effect layers, the" >&2
  echo "node graph and part of the document model are built; the renderer, project loading" >&2
  echo "and the application shell are still to come." >&2
  echo "Run scripts/test.sh to build and test what exists." >&2
  exit 1
fi

"$root/scripts/install-deps.sh"

echo "Building the player (Release) into $dir; a first build takes several minutes."
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DHM_BUILD_TESTS=OFF -DHM_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target quilm-player -j "$(nproc)"

exec "$dir/apps/player/quilm-player" "$@"
