# Recipe of scripts/source-deps.sh for the web edition: SDL2 2.x (audio output
# and the resampler), libjpeg-turbo (6.2 interface) and libmpg123 (MP3
# decoding), built for WebAssembly with Debian's Emscripten. libsndfile,
# libopenmpt and LAME stay native-only.

deps_sources=(libsdl2:libsdl2-dev libjpeg-turbo:libjpeg62-turbo-dev mpg123:libmpg123-dev)
deps_tools=(emscripten dpkg-dev cmake)

# Emscripten's JavaScript tools need Debian's node modules; its try-run programs
# need Node without the fetch API (otherwise every size check reads 9).
export NODE_PATH=/usr/share/nodejs
export EMCC_SKIP_SANITY_CHECK=1
node_emulator="/usr/bin/node;--no-experimental-fetch"

deps_toolchain() {
  emcc --version | sed -n 1p
}

# ---- SDL2: compiled straight from its sources with the configuration header it
# ships for Emscripten (its CMake configure runs some 300 compiler checks, each a
# full emcc link). The audio subsystem with the Emscripten (Web Audio) driver,
# plus the events and video core that SDL's start-up refers to; the subsystems
# the show does not use are switched off.
build_sdl() {
  local src=$work/libsdl2/src out=$work/sdl-obj
  mkdir -p "$out"
  local files=(
    SDL.c SDL_assert.c SDL_dataqueue.c SDL_error.c SDL_guid.c SDL_hints.c SDL_list.c SDL_log.c
    SDL_utils.c atomic/SDL_atomic.c atomic/SDL_spinlock.c
    audio/SDL_audio.c audio/SDL_audiocvt.c audio/SDL_audiodev.c audio/SDL_audiotypecvt.c
    audio/SDL_mixer.c audio/SDL_wave.c audio/emscripten/SDL_emscriptenaudio.c
    audio/disk/SDL_diskaudio.c audio/dummy/SDL_dummyaudio.c cpuinfo/SDL_cpuinfo.c
    events/SDL_clipboardevents.c events/SDL_displayevents.c events/SDL_dropevents.c
    events/SDL_events.c events/SDL_gesture.c events/SDL_keyboard.c events/SDL_keysym_to_scancode.c
    events/SDL_mouse.c events/SDL_quit.c events/SDL_scancode_tables.c events/SDL_touch.c
    events/SDL_windowevents.c file/SDL_rwops.c loadso/dlopen/SDL_sysloadso.c
    stdlib/SDL_crc16.c stdlib/SDL_crc32.c stdlib/SDL_getenv.c stdlib/SDL_iconv.c stdlib/SDL_malloc.c
    stdlib/SDL_qsort.c stdlib/SDL_stdlib.c stdlib/SDL_string.c stdlib/SDL_strtokr.c
    thread/SDL_thread.c thread/generic/SDL_syscond.c thread/generic/SDL_sysmutex.c
    thread/generic/SDL_syssem.c thread/generic/SDL_systhread.c thread/generic/SDL_systls.c
    timer/SDL_timer.c timer/unix/SDL_systimer.c
    video/SDL_RLEaccel.c video/SDL_blit.c video/SDL_blit_0.c video/SDL_blit_1.c video/SDL_blit_A.c
    video/SDL_blit_N.c video/SDL_blit_auto.c video/SDL_blit_copy.c video/SDL_blit_slow.c
    video/SDL_bmp.c video/SDL_clipboard.c video/SDL_egl.c video/SDL_fillrect.c video/SDL_pixels.c
    video/SDL_rect.c video/SDL_shape.c video/SDL_stretch.c video/SDL_surface.c video/SDL_video.c
    video/SDL_vulkan_utils.c video/SDL_yuv.c video/yuv2rgb/yuv_rgb.c
    video/emscripten/SDL_emscriptenevents.c video/emscripten/SDL_emscriptenframebuffer.c
    video/emscripten/SDL_emscriptenmouse.c video/emscripten/SDL_emscriptenopengles.c
    video/emscripten/SDL_emscriptenvideo.c video/dummy/SDL_nullevents.c
    video/dummy/SDL_nullframebuffer.c video/dummy/SDL_nullvideo.c
  )
  local flags=(-O2 -w -I"$work/libsdl2/include" -DSDL_RENDER_DISABLED=1 -DSDL_JOYSTICK_DISABLED=1
               -DSDL_HAPTIC_DISABLED=1 -DSDL_SENSOR_DISABLED=1 -DSDL_POWER_DISABLED=1
               -DSDL_FILESYSTEM_DISABLED=1 -DSDL_LOCALE_DISABLED=1 -DSDL_MISC_DISABLED=1)
  printf '%s\n' "${files[@]}" |
    SDL_SRC=$src SDL_OUT=$out xargs -P "$jobs" -I{} sh -c \
      'f=$1; shift; o=$(echo "$f" | tr / _); exec emcc "$@" -c "$SDL_SRC/$f" -o "$SDL_OUT/${o%.c}.o"' \
      sh {} "${flags[@]}" >"$work/sdl.log" 2>&1 ||
    { tail -n 40 "$work/sdl.log" >&2; echo "$log_name: SDL2 failed to compile" >&2; exit 1; }
  emar rcs "$prefix/lib/libSDL2.a" "$out"/*.o
  mkdir -p "$prefix/include/SDL2"
  cp "$work/libsdl2/include/"*.h "$prefix/include/SDL2/"
}

# ---- libjpeg-turbo: its CMake build, the library alone, no SIMD (x86 assembly).
build_jpeg() {
  local b=$work/jpeg-build
  step "$work/jpeg.log" emcmake cmake -S "$work/libjpeg-turbo" -B "$b" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_SIMD=0 -DWITH_TURBOJPEG=0 -DWITH_JAVA=0
  step "$work/jpeg.log" cmake --build "$b" -j "$jobs" --target jpeg-static
  cp "$b/libjpeg.a" "$prefix/lib/"
  cp "$b/jconfig.h" "$work/libjpeg-turbo/"{jpeglib.h,jmorecfg.h,jerror.h} "$prefix/include/"
}

# ---- libmpg123: its CMake port (generic C decoder), the library alone. Its
# CMake file uses check_type_size without including the module.
build_mpg123() {
  local b=$work/mpg123-build
  echo 'include(CheckTypeSize)' >"$work/check-type-size.cmake"
  step "$work/mpg123.log" emcmake cmake -S "$work/mpg123/ports/cmake" -B "$b" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$node_emulator" \
    -DCMAKE_PROJECT_INCLUDE="$work/check-type-size.cmake" -DBUILD_SHARED_LIBS=OFF \
    -DBUILD_LIBOUT123=OFF -DBUILD_PROGRAMS=OFF -DNETWORK=OFF
  step "$work/mpg123.log" cmake --build "$b" -j "$jobs" --target libmpg123
  cp "$b/src/libmpg123/libmpg123.a" "$prefix/lib/"
  cp "$b/src/libmpg123/mpg123.h" "$work/mpg123/src/libmpg123/fmt123.h" "$prefix/include/"
}

# The two CMake configure steps run one compiler check after another: side by
# side with each other and with SDL's compiles, they keep both cores busy.
deps_build() {
  build_jpeg &
  local jpeg=$!
  build_mpg123 &
  local mpg123=$!
  build_sdl
  wait $jpeg || exit 1
  wait $mpg123 || exit 1
}
