#!/usr/bin/env bash
# Builds the player and plays the built-in demo project.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release

if [ ! -x "$root/build/release/apps/player/quilm-player" ]; then
  echo "The player is not built yet: only the core platform exists so far." >&2
  exit 1
fi
exec "$root/build/release/apps/player/quilm-player" "$@"
