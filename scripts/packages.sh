# The Debian packages each stage of the build and its tests needs, in one place.
# Sourced (bash): each stage's script installs its own list with
# scripts/install-packages.sh; ./test installs the native list first and every
# edition's list together, ahead of them, with scripts/prepare-editions.sh.

_packages_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The native build (scripts/setup.sh) and its test suite.
setup_packages=(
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

# The web edition (scripts/web.sh): Debian's Emscripten, dpkg-source for the
# source packages, and the native tools.
web_packages=(emscripten dpkg-dev cmake build-essential)
# Its tests (scripts/web-test.sh): chromium, and Node.js and npm, which come with
# some machines (Node 20 here); others get Debian's.
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
web_test_packages=(chromium "${node_packages[@]}")

# The portable edition (scripts/portable.sh): its library recipe's tools, then
# binutils, debootstrap, Xvfb and xdotool for its test.
portable_packages=($(deps_tools=(); . "$_packages_here/deps/portable.sh"; echo "${deps_tools[@]}")
                   binutils debootstrap xvfb xdotool)

# The Windows edition (scripts/windows.sh): Debian's mingw-w64 for x86-64 with the
# posix thread model, dpkg-source for the source packages, and the native tools.
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  mingw-w64-x86-64-dev dpkg-dev cmake build-essential make)
# Its tests under Wine in Xvfb (scripts/windows-test.sh).
windows_test_packages=(wine64 wine binutils-mingw-w64-x86-64 unzip xvfb xdotool x11-utils imagemagick
                       pulseaudio pulseaudio-utils)
unset _packages_here
