#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the player need.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3
  # the linker (the build falls back to the default one without it)
  mold
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # archives and compression
  zlib1g-dev libminizip-dev libdeflate-dev zip unzip
  # recorded particle runs: LZF frame blocks
  liblzf-dev
  # windows and input; a virtual X server for the window tests
  libsdl2-dev xvfb xauth
  # the desktop window grabber reads the X server's window tree and root image
  libx11-dev
  # MIDI input and output: the ALSA sequencer
  libasound2-dev
  # dense matrices
  libnewmat10-dev
  # image codecs (libpng also serves as the tests' reference decoder)
  libpng-dev libjpeg62-turbo-dev libopenexr-dev
  # XML (the second one only for the parser benchmark)
  libtinyxml-dev libpugixml-dev
  # yardsticks for the benchmarks only (each optional to the build)
  libzip-dev librapidxml-dev libspng-dev libstb-dev libfftw3-dev libassimp-dev librsvg2-dev
  # the CPU reference of the vision filters benchmark (core and imgproc only)
  libopencv-dev
  # fonts and outline tessellation (DejaVu serves the font tests)
  libfreetype-dev fonts-dejavu-core libglu1-mesa-dev
  # font lookup by family name for the device layer's text atlases
  libfontconfig-dev
  # locale sources: the project-text tests build a decimal-comma locale
  locales
  # the GPU layer: OpenGL and EGL, Mesa's software rasteriser for headless runs
  libgl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  # HLSL to SPIR-V for the GPU tests and benchmark (the tools package carries files its CMake config names)
  glslang-dev glslang-tools spirv-tools
  # effect files: SPIR-V reflection
  libspirv-cross-c-shared-dev
  # TIFF texture files
  libtiff-dev
  # block compression of images (BC1, BC3, BC4) on the CPU
  libsquish-dev
  # show-network inputs and outputs: OSC packets, the HTTP client and its loopback test server
  liboscpack-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  # the control pages' HTTP server and JSON; headless Chromium drives the page in one test
  libcivetweb-dev nlohmann-json3-dev chromium chromium-driver
  # sound stream decoders: OGG Vorbis and MP3
  libvorbis-dev libmpg123-dev
  # the video processor's encoders; ffprobe (in ffmpeg) checks its files in the tests only
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg
  # live video capture from V4L2 devices
  libavdevice-dev
  # HAP movie frames: snappy-compressed texture blocks
  libsnappy-dev
  # face detection and facial landmark fitting for the face tracker
  libdlib-dev
  # what the script engine's libnode108 links at run time (libnode itself
  # comes after this list: see install_libnode)
  libuv1 libicu72 libc-ares2 libnghttp2-14 libbrotli1
)

# The libFuzzer targets of the image readers (configure with clang and
# -DHM_FUZZ=ON) need clang; only `install-deps.sh --fuzz` installs it.
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=(clang)
fi

root="$(cd "$(dirname "$0")/.." && pwd)"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The script engine is V8 10 from Debian's libnode-dev. Where a Node.js of
# another repository is installed, libnode108 cannot go beside it (apt
# refuses, or would remove that Node.js: --no-remove forbids it); the
# packages are then unpacked into the build tree, where CMake looks first.
v8_major() {
  sed -n 's/^#define V8_MAJOR_VERSION \([0-9]*\).*/\1/p' "$1" 2>/dev/null
}
install_libnode() {
  if [ "$(v8_major /usr/include/node/v8-version.h)" = "10" ] &&
     compgen -G "/usr/lib/*/libnode.so.108" >/dev/null; then
    return 0
  fi
  if [ "$(v8_major "$root/build/_deps/libnode/usr/include/node/v8-version.h")" = "10" ]; then
    return 0
  fi
  if DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends --no-remove libnode-dev &&
     [ "$(v8_major /usr/include/node/v8-version.h)" = "10" ]; then
    return 0
  fi
  echo "libnode-dev does not install beside this machine's Node.js; unpacking it into the build tree"
  "$root/scripts/fetch-libnode.sh"
}
install_libnode
