#!/usr/bin/env bash
# Builds the third-party libraries of the web edition for WebAssembly, from
# Debian's own source packages, into a cache outside the clone; prints the
# folder that holds them (include/ and lib/).
#
#   SDL2 2.x (audio output and the resampler), libjpeg-turbo (6.2 interface),
#   libmpg123 (MP3 decoding). libsndfile, libopenmpt and LAME stay native-only.
#
# Sources come from `apt-get source`, with a deb-src list derived from this
# machine's own apt sources in a private apt state folder (the system's apt
# configuration is left as it is), at the versions of the installed -dev
# packages when the archive still has them. Nothing else is downloaded.
#
# The cache is keyed by this script, the compiler and the source versions: a
# change of any of them builds afresh, anything else reuses the built libraries.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/web-deps.sh [--help]
Builds SDL2, libjpeg-turbo and libmpg123 for WebAssembly from Debian source
packages (once; later runs reuse them) and prints the folder holding them.
Environment:
  QUORVELLE_WEB_CACHE  cache folder (default ~/.cache/quorvelle-web)
Needs emscripten, dpkg-dev and cmake (scripts/web.sh installs them).
USAGE
}
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    *) echo "web-deps: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

recipe=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cache=${QUORVELLE_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvelle-web}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$cache"

# Emscripten's JavaScript tools need Debian's node modules; its try-run programs
# need Node without the fetch API (otherwise every size check reads 9).
export NODE_PATH=/usr/share/nodejs
export EMCC_SKIP_SANITY_CHECK=1
node_emulator="/usr/bin/node;--no-experimental-fetch"

# Source package, and the -dev package whose version it should have.
sources=(libsdl2:libsdl2-dev libjpeg-turbo:libjpeg62-turbo-dev mpg123:libmpg123-dev)

# ---- private apt state ------------------------------------------------------------
apt_dir=$cache/apt
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)

# The machine's deb lines and deb822 stanzas, as deb-src.
write_source_list() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  rm -f "$apt_dir/sources.list.d/"*.sources
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
}

apt_updated=0
apt_update() {
  if [ $apt_updated = 0 ]; then
    write_source_list
    echo "web-deps: reading Debian's source index (private apt state in $apt_dir)" >&2
    apt-get "${apt_opts[@]}" -qq update >&2
    apt_updated=1
  fi
}

# The version to build: the installed -dev package's source version if the
# archive has it, else the archive's newest.
source_version() {  # source-package dev-package
  local installed listed
  installed=$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)
  listed=$(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' || true)
  if [ -n "$installed" ] && grep -qxF "$installed" <<<"$listed"; then
    echo "$installed"
  else
    sort -V <<<"$listed" | tail -n 1
  fi
}

# ---- the cache key -------------------------------------------------------------------
versions=()
if [ -f "$cache/versions" ]; then
  mapfile -t versions <"$cache/versions"
fi
key_of() {
  { sha256sum "$recipe" | cut -d' ' -f1; emcc --version 2>/dev/null | sed -n 1p; printf '%s\n' "$@"; } |
    sha256sum | cut -c1-16
}
prefix=""
if [ ${#versions[@]} = ${#sources[@]} ]; then
  prefix=$cache/deps-$(key_of "${versions[@]}")
fi
# The installed -dev packages still match the versions of the last build: nothing to do.
if [ -n "$prefix" ] && [ -f "$prefix/.complete" ]; then
  stale=0
  for i in "${!sources[@]}"; do
    dev=${sources[$i]#*:}
    installed=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
    [ -z "$installed" ] || [ "$installed" = "${versions[$i]#*=}" ] || stale=1
  done
  if [ $stale = 0 ]; then
    echo "$prefix"
    exit 0
  fi
fi

exec 9>"$cache/.lock"
flock 9
apt_update
versions=()
for entry in "${sources[@]}"; do
  name=${entry%%:*}
  version=$(source_version "$name" "${entry#*:}")
  [ -n "$version" ] || { echo "web-deps: no source package '$name' in the apt sources" >&2; exit 1; }
  versions+=("$name=$version")
done
printf '%s\n' "${versions[@]}" >"$cache/versions"
prefix=$cache/deps-$(key_of "${versions[@]}")
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

# ---- sources -----------------------------------------------------------------------
work=$prefix.work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$cache/sources"

# Fetches one source package with apt-get and unpacks it (Debian's patches
# applied) into $work/<name>. apt checks every file it fetches against the
# signed index; an upstream signature (.asc) that the mirror lacks is the one
# file allowed to be missing, and dpkg-source then unpacks without looking for it.
fetch_source() {  # name=version
  local name=${1%%=*} version=${1#*=}
  local dir=$cache/sources/$name-$version
  mkdir -p "$dir"
  local dsc
  dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ] || ! verify_source "$dsc"; then
    echo "web-deps: apt-get source $name=$version" >&2
    (cd "$dir" && apt-get "${apt_opts[@]}" -qq source --download-only "$name=$version") \
      >"$dir/apt.log" 2>&1 || true
    dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)
    [ -n "$dsc" ] && verify_source "$dsc" || {
      cat "$dir/apt.log" >&2
      echo "web-deps: $name=$version: the source package did not arrive whole" >&2
      exit 1
    }
  fi
  dpkg-source --no-check -x "$dsc" "$work/$name" >/dev/null
}

# Every file the .dsc lists is present with its SHA-256 (an upstream .asc may be missing).
verify_source() {  # dsc
  local dir sum size file
  dir=$(dirname "$1")
  while read -r sum size file; do
    [ -n "$file" ] || continue
    if [ ! -f "$dir/$file" ]; then
      case $file in *.asc) continue ;; esac
      return 1
    fi
    [ "$(sha256sum "$dir/$file" | cut -d' ' -f1)" = "$sum" ] || return 1
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$1")
}

for v in "${versions[@]}"; do fetch_source "$v"; done
mkdir -p "$prefix/include" "$prefix/lib"

# Runs a build step quietly, showing its log when it fails.
step() {  # log command...
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "web-deps: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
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
    { tail -n 40 "$work/sdl.log" >&2; echo "web-deps: SDL2 failed to compile" >&2; exit 1; }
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

start=$(date +%s)
echo "web-deps: building ${versions[*]} for WebAssembly into $prefix" >&2
# The two CMake configure steps run one compiler check after another: side by
# side with each other and with SDL's compiles, they keep both cores busy.
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
build_jpeg &
jpeg=$!
build_mpg123 &
mpg123=$!
build_sdl
wait $jpeg || exit 1
wait $mpg123 || exit 1
printf '%s\n' "${versions[@]}" >"$prefix/versions"
touch "$prefix/.complete"
rm -rf "$work"
# Earlier builds of other recipes or versions are no longer used.
for old in "$cache"/deps-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
echo "web-deps: done in $(($(date +%s) - start)) s" >&2
echo "$prefix"
