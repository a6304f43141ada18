# Recipe of scripts/source-deps.sh for the Windows build of the benchmarks
# (quorvelle-bench.exe), beside the programs' own libraries (scripts/deps/windows.sh,
# a cache of its own, so that neither build starts over when the other's recipe
# changes): Google Benchmark, zlib and libdeflate (the unpacker benchmarks'
# yardsticks) and LAME (the show generator's MP3 writer), cross-built as static
# libraries with Debian's mingw-w64 (x86-64, posix thread model).

deps_sources=(benchmark:libbenchmark-dev zlib:zlib1g-dev libdeflate:libdeflate-dev lame:libmp3lame-dev)
deps_tools=(g++-mingw-w64-x86-64-posix dpkg-dev cmake make)

toolchain_file=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/windows-toolchain.cmake
host=x86_64-w64-mingw32

deps_toolchain() {
  $host-g++-posix --version | sed -n 1p
  sha256sum "$toolchain_file" | cut -d' ' -f1
}

bench_cmake() {  # log source build extra-arguments...
  local log=$1 src=$2 build=$3
  shift 3
  step "$log" cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain_file" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
}

# ---- Google Benchmark: its CMake build, the library and its main, without its tests.
build_benchmark() {
  local b=$work/benchmark-build version
  # Its version as Debian's build gives it (the source has no git history to read).
  version=$(dpkg-parsechangelog -l "$work/benchmark/debian/changelog" -S Version | sed 's/-[^-]*$//; s/^[0-9]*://')
  bench_cmake "$work/benchmark.log" "$work/benchmark" "$b" -DGIT_VERSION="$version" -DBUILD_SHARED_LIBS=OFF \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF
  step "$work/benchmark.log" cmake --build "$b" -j "$jobs"
  step "$work/benchmark.log" cmake --install "$b"
}

# ---- zlib: its library sources compiled into libz.a (Debian's source leaves out
# the mingw makefile; the library is these files alone).
build_zlib() {
  local b=$work/zlib-build f
  mkdir -p "$b"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do
    step "$work/zlib.log" $host-gcc-posix -O2 -c "$work/zlib/$f.c" -o "$b/$f.o"
  done
  step "$work/zlib.log" $host-ar rcs "$prefix/lib/libz.a" "$b"/*.o
  cp "$work/zlib/"{zlib.h,zconf.h} "$prefix/include/"
}

# ---- libdeflate: its library sources (with the x86 CPU feature check that picks
# the SIMD routines at run time) compiled into libdeflate.a, as its makefile does.
build_libdeflate() {
  local b=$work/libdeflate-build f
  mkdir -p "$b"
  for f in "$work/libdeflate/lib/"*.c "$work/libdeflate/lib/x86/cpu_features.c"; do
    step "$work/libdeflate.log" $host-gcc-posix -O2 -fomit-frame-pointer -std=c99 \
      -I"$work/libdeflate" -c "$f" -o "$b/$(basename "$(dirname "$f")")-$(basename "$f" .c).o"
  done
  step "$work/libdeflate.log" $host-ar rcs "$prefix/lib/libdeflate.a" "$b"/*.o
  cp "$work/libdeflate/libdeflate.h" "$prefix/include/"
}

# ---- LAME: the encoder library alone (no front end, no decoder), static.
build_lame() {
  local b=$work/lame-build
  mkdir -p "$b"
  (cd "$b" && step "$work/lame.log" "$work/lame/configure" --host=$host --prefix="$prefix" \
    --disable-shared --enable-static --disable-frontend --disable-decoder --disable-gtktest \
    --disable-analyzer-hooks CC=$host-gcc-posix)
  step "$work/lame.log" make -C "$b/libmp3lame" -j "$jobs"
  step "$work/lame.log" make -C "$b/libmp3lame" install
  step "$work/lame.log" make -C "$b/include" install
}

# LAME's configure runs one check after another: beside it the CMake builds.
deps_build() {
  build_lame &
  local lame=$!
  build_zlib
  build_libdeflate
  build_benchmark
  wait $lame || exit 1
}
