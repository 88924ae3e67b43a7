#!/usr/bin/env bash
# Builds the player (nothing else) and plays the built-in demo project: in a
# window when there is a display, otherwise off-screen, capturing frame 100
# into build/demo-frames.
#   scripts/run.sh [player options]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build/player"

"$root/scripts/install-deps.sh"

echo "Building the player (Release) into $dir; a first build takes several minutes."
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# Objects built with precompiled headers are cached too (no source uses the
# time macros), and a header this build generates may be newer than the
# compile that reads it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DHM_BUILD_TESTS=OFF -DHM_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target quilm-player -j "$(nproc)"

player="$dir/apps/player/quilm-player"
demo="$dir/apps/player/demo.zip"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Playing the demo in a window; Escape or Ctrl+Q quits."
  exec "$player" +document "$demo" +windowed 1 +width 960 +height 540 "$@"
fi

frames="$root/build/demo-frames"
mkdir -p "$frames"
echo "No display: playing the demo off-screen and capturing frame 100 into $frames."
export SDL_VIDEODRIVER=offscreen
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
"$player" +document "$demo" +automatedtesting 100 "$frames" "$@"
echo "Wrote $frames/demo.png"
