#!/usr/bin/env bash
# Prints the figures that say how the engine's code reaches its services
# and how its folders hold up: ambient globals, device reaches, hand-paired
# cache give-backs, includes from the render core into node families,
# repeated code and crowded folders.
#   scripts/house-figures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The process-wide objects the system names, which stay globals.
named='g_(renderDevice|mountedArchive|soundDevice|ftLibrary)\b'

definitions() {
  grep -rnP '^(static\s+|inline\s+|thread_local\s+)*(?!return|using|extern)[A-Za-z_][\w:<>,\s\*&]*?[\s\*&]g_\w+\s*(=[^=]|;|\{|\[)' \
    src --include=*.cpp --include=*.h | grep -vP '\bconst(expr)?\b' || true
}

echo "mutable g_ definitions in src, outside the four named: $(definitions | grep -vP "$named" | wc -l)"
definitions | grep -vP "$named" | sed 's/:.*//' | sort | uniq -c | sort -rn | head -12 | sed 's/^/    /'

echo "g_renderDevice reaches outside src/D3D11 and the start-up: $(git grep -n 'g_renderDevice' -- src ':!src/D3D11' ':!src/FXApplication' | wc -l)"

echo "cache give-backs by hand outside the cache: $(git grep -nwE 'GiveBack\w*|Unlock(Entry|RenderTarget|TextureArray)' -- src ':!src/D3D11/RenderTargetCache.*' | wc -l)"

# Render-core files (src/Fwd/Render) that include a node family's folder;
# src/Fwd/Device, the engine's render device, is core as well.
families=$(find src/Fwd -mindepth 1 -maxdepth 1 -type d ! -name Render ! -name Device ! -name shaders -printf '%f|' | sed 's/|$//')
echo "includes from the render core into node families: $(git grep -nE "#include \"Fwd/($families)/" -- src/Fwd/Render | wc -l)"

if command -v duplicates >/dev/null; then
  line=$(duplicates --repo src --seconds 300 --most 1 | head -1)
  total=$(echo "$line" | grep -oE '^[0-9]+')
  shape=$(echo "$line" | grep -oE '\(([0-9]+) by shape' | grep -oE '[0-9]+')
  echo "duplicates in src: $total pairs, $((total - shape)) exact"
fi

echo "folders of src with more than 100 files directly in them:"
find src -type d | while read -r d; do
  n=$(find "$d" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | wc -l)
  [ "$n" -gt 100 ] && echo "    $n $d"
done
true
