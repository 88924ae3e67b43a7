#!/usr/bin/env bash
# Unpacks Debian's libnode (Node 18, its V8 10.2) into the build tree, for
# machines where another Node.js owns /usr/include/node and its package
# conflicts with libnode108, so that `apt-get install libnode-dev` cannot
# run. Needs no root: the packages are downloaded, not installed.
# Idempotent; CMake finds the result on its own (HM_LIBNODE_PREFIX).
#   scripts/fetch-libnode.sh [destination]   (default build/_deps/libnode)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${1:-$root/build/_deps/libnode}"

v8_major() {
  sed -n 's/^#define V8_MAJOR_VERSION \([0-9]*\).*/\1/p' "$1" 2>/dev/null
}

if [ "$(v8_major "$dest/usr/include/node/v8-version.h")" = "10" ] &&
   compgen -G "$dest/usr/lib/*/libnode.so.108" >/dev/null; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work" "$dest.partial"' EXIT
echo "Fetching libnode108 and libnode-dev into $dest"
(cd "$work" && apt-get download -qq libnode108 libnode-dev)

rm -rf "$dest.partial"
mkdir -p "$dest.partial"
for deb in "$work"/*.deb; do
  dpkg-deb -x "$deb" "$dest.partial"
done

major="$(v8_major "$dest.partial/usr/include/node/v8-version.h")"
if [ "$major" != "10" ]; then
  echo "fetch-libnode.sh: the packages carry V8 ${major:-of no version}, the engine needs V8 10" >&2
  exit 1
fi

# Nothing half-unpacked stays under the final name.
rm -rf "$dest"
mv "$dest.partial" "$dest"
