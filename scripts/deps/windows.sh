# Recipe of scripts/source-deps.sh for the Windows edition: SDL2 2.x (window,
# renderer, keyboard and mouse, WASAPI, DirectSound and WinMM sound, threads and
# timers), libjpeg-turbo (6.2 interface) and libmpg123 (MP3 decoding, with the
# x86-64 SSE and AVX synthesis Debian's own build chooses among at run time),
# cross-built as static libraries with Debian's mingw-w64 (x86-64, posix thread
# model) through cmake/windows-toolchain.cmake. libsndfile, libopenmpt and LAME
# stay native-only.

deps_sources=(libsdl2:libsdl2-dev libjpeg-turbo:libjpeg62-turbo-dev mpg123:libmpg123-dev)
deps_tools=(g++-mingw-w64-x86-64-posix dpkg-dev cmake)

toolchain_file=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/windows-toolchain.cmake

deps_toolchain() {
  x86_64-w64-mingw32-g++-posix --version | sed -n 1p
  sha256sum "$toolchain_file" | cut -d' ' -f1
}

windows_cmake() {  # log source build extra-arguments...
  local log=$1 src=$2 build=$3
  shift 3
  step "$log" cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# ---- SDL2: its CMake build, static, with the subsystems the show does not use
# (game controllers, haptics, sensors, HID devices) left out.
build_sdl() {
  local b=$work/sdl-build
  windows_cmake "$work/sdl.log" "$work/libsdl2" "$b" -DSDL_SHARED=OFF -DSDL_STATIC=ON \
    -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF \
    -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_VULKAN=OFF -DSDL_OPENGLES=OFF
  step "$work/sdl.log" cmake --build "$b" -j "$jobs"
  step "$work/sdl.log" cmake --install "$b"
}

# ---- libjpeg-turbo: its CMake build, the library alone, without the SIMD
# routines (they need nasm; the pictures are decoded once, at load time, and the
# C routines give the same pixels).
build_jpeg() {
  local b=$work/jpeg-build
  windows_cmake "$work/jpeg.log" "$work/libjpeg-turbo" "$b" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=0 -DWITH_TURBOJPEG=0 -DWITH_JAVA=0
  step "$work/jpeg.log" cmake --build "$b" -j "$jobs" --target jpeg-static
  cp "$b/libjpeg.a" "$prefix/lib/"
  cp "$b/jconfig.h" "$work/libjpeg-turbo/"{jpeglib.h,jmorecfg.h,jerror.h} "$prefix/include/"
}

# ---- libmpg123: its CMake port, the library alone, with the x86-64 decoders.
# Its CMake file uses check_type_size without including the module.
build_mpg123() {
  local b=$work/mpg123-build
  echo 'include(CheckTypeSize)' >"$work/check-type-size.cmake"
  windows_cmake "$work/mpg123.log" "$work/mpg123/ports/cmake" "$b" \
    -DCMAKE_PROJECT_INCLUDE="$work/check-type-size.cmake" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF
  step "$work/mpg123.log" cmake --build "$b" -j "$jobs" --target libmpg123
  cp "$b/src/libmpg123/libmpg123.a" "$prefix/lib/"
  cp "$b/src/libmpg123/mpg123.h" "$work/mpg123/src/libmpg123/fmt123.h" "$prefix/include/"
}

# The configure steps run one compiler check after another: side by side they
# keep both cores busy.
deps_build() {
  build_jpeg &
  local jpeg=$!
  build_mpg123 &
  local mpg123=$!
  build_sdl
  wait $jpeg || exit 1
  wait $mpg123 || exit 1
}
