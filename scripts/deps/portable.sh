# Recipe of scripts/source-deps.sh for the portable Linux edition: SDL2 2.x,
# libjpeg-turbo (6.2 interface) and libmpg123 as static x86-64 libraries, built
# with the machine's gcc. SDL2 keeps its usual run-time loading (dlopen) of X11,
# Wayland (with libdecor), PulseAudio, PipeWire and ALSA, so the programs need
# none of those libraries to start and use whichever the machine has. libsndfile,
# libopenmpt and LAME are left out: the portable soundtrack is MPEG audio.

deps_sources=(libsdl2:libsdl2-dev libjpeg-turbo:libjpeg62-turbo-dev mpg123:libmpg123-dev)
# The headers of every back end SDL2 loads at run time, and nasm for
# libjpeg-turbo's SIMD code.
deps_tools=(build-essential cmake dpkg-dev nasm libx11-dev libxext-dev libxcursor-dev libxi-dev
            libxrandr-dev libxss-dev libxinerama-dev libxkbcommon-dev libwayland-dev libdecor-0-dev
            libegl-dev libpulse-dev libpipewire-0.3-dev libasound2-dev)

deps_toolchain() {
  gcc --version | sed -n 1p
}

# ---- SDL2: its CMake build, static, every window and sound back end loaded at
# run time. Back ends that would need a library at start-up are off: JACK, sndio,
# libsamplerate, KMS/DRM, libusb (SDL's own hidapi reads devices through the
# kernel instead).
build_sdl() {
  local b=$work/sdl-build
  step "$work/sdl.log" cmake -S "$work/libsdl2" -B "$b" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_RPATH=OFF -DSDL_DEPS_SHARED=ON \
    -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON \
    -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON \
    -DSDL_PULSEAUDIO=ON -DSDL_PULSEAUDIO_SHARED=ON -DSDL_PIPEWIRE=ON -DSDL_PIPEWIRE_SHARED=ON \
    -DSDL_ALSA=ON -DSDL_ALSA_SHARED=ON -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_LIBSAMPLERATE=OFF \
    -DSDL_KMSDRM=OFF -DSDL_HIDAPI_LIBUSB=OFF -DSDL_DISKAUDIO=ON -DSDL_DUMMYAUDIO=ON
  step "$work/sdl.log" cmake --build "$b" -j "$jobs"
  step "$work/sdl.log" cmake --install "$b"
  # Each back end must be loaded at run time: its library's file name is compiled in.
  local backend
  for backend in X11 WAYLAND PULSEAUDIO PIPEWIRE ALSA; do
    grep -q "#define SDL_${backend}_DYNAMIC\\|#define SDL_AUDIO_DRIVER_${backend}_DYNAMIC\\|#define SDL_VIDEO_DRIVER_${backend}_DYNAMIC" \
      "$prefix/include/SDL2/SDL_config.h" || { echo "$log_name: SDL2's $backend back end is not loaded at run time" >&2; exit 1; }
  done
}

# ---- libjpeg-turbo: its CMake build, the static library with its SIMD code.
build_jpeg() {
  local b=$work/jpeg-build
  step "$work/jpeg.log" cmake -S "$work/libjpeg-turbo" -B "$b" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=1 \
    -DREQUIRE_SIMD=1 -DWITH_TURBOJPEG=0 -DWITH_JAVA=0
  step "$work/jpeg.log" cmake --build "$b" -j "$jobs" --target jpeg-static
  cp "$b/libjpeg.a" "$prefix/lib/"
  cp "$b/jconfig.h" "$work/libjpeg-turbo/"{jpeglib.h,jmorecfg.h,jerror.h} "$prefix/include/"
}

# ---- libmpg123: its CMake port, the library alone (x86-64 decoders chosen at run
# time). Its CMake file uses check_type_size without including the module.
build_mpg123() {
  local b=$work/mpg123-build
  echo 'include(CheckTypeSize)' >"$work/check-type-size.cmake"
  step "$work/mpg123.log" cmake -S "$work/mpg123/ports/cmake" -B "$b" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_PROJECT_INCLUDE="$work/check-type-size.cmake" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF
  step "$work/mpg123.log" cmake --build "$b" -j "$jobs" --target libmpg123
  cp "$b/src/libmpg123/libmpg123.a" "$prefix/lib/"
  cp "$b/src/libmpg123/mpg123.h" "$work/mpg123/src/libmpg123/fmt123.h" "$prefix/include/"
}

# The two small libraries' configure steps run beside SDL2's.
deps_build() {
  build_jpeg &
  local jpeg=$!
  build_mpg123 &
  local mpg123=$!
  build_sdl
  wait $jpeg || exit 1
  wait $mpg123 || exit 1
}
