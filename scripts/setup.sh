#!/usr/bin/env bash
# Installs the Debian packages quorvelle needs (only those that are missing),
# then configures and builds the given build type in build/ (or $QUORVELLE_BUILD).
# Usage: scripts/setup.sh [Release|Debug|RelWithDebInfo]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_type=${1:-Release}
build_dir=${QUORVELLE_BUILD:-$here/build}

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libjpeg62-turbo-dev zlib1g-dev
  libsndfile1-dev libmpg123-dev libopenmpt-dev libmp3lame-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the unpacker benchmark's second yardstick (linked into quorvelle-bench only)
  libdeflate-dev
  xvfb xdotool x11-utils x11-apps imagemagick
  # the icon, the manual pages, the Debian packages and their checks
  libpng-dev help2man file fakeroot lintian
  # the player's own stream on the sound server, and its test
  libpulse-dev pulseaudio pulseaudio-utils
  # the end-to-end sync measurement records screen and sound (scripts/sync-measure.sh);
  # quorvelle-render's .mp4 and .mkv captures
  ffmpeg
  # the X server's connection (the display's lost-connection report); ffmpeg's ffprobe
  # also checks the fault tests' captures
  libx11-dev
)

"$here/scripts/install-packages.sh" setup "${packages[@]}"

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type"
fi
cmake --build "$build_dir" -j "$jobs"
