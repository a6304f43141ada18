#!/usr/bin/env bash
# Builds the Windows edition into build-windows/quorvelle-windows/ and
# build-windows/quorvelle-windows.zip: quorvelle.exe, quorvelle-render.exe,
# stash.exe and fatclip.exe, the default show's "stash.pak" and "zu-bopp.mp3"
# (from the native build's show/, built first if missing) and README.txt; and,
# outside the zip, build-windows/bin/quorvelle-bench.exe (the benchmarks, with
# Google Benchmark, zlib, libdeflate and LAME from scripts/source-deps.sh
# windows-bench, cached in ~/.cache/quorvelle-windows-bench).
# Cross-built with Debian's mingw-w64 (x86-64, posix thread model) through
# cmake/windows-toolchain.cmake; SDL2, libjpeg-turbo and libmpg123 come from
# scripts/source-deps.sh windows (Debian's source packages, built once into
# ~/.cache/quorvelle-windows). Installs the Debian packages it needs (only those
# missing), as setup.sh does.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/windows.sh [--help]
Builds the Windows edition into build-windows/quorvelle-windows/ and its zip.
Environment:
  QUORVELLE_WINDOWS_BUILD  Windows build folder (default <repo>/build-windows)
  QUORVELLE_BUILD          native build whose show/ and makeicon it takes (default <repo>/build)
  QUORVELLE_WINDOWS_CACHE  cache of the Windows libraries (default ~/.cache/quorvelle-windows)
  QUORVELLE_WINDOWS_BENCH_CACHE  the benchmarks' (default ~/.cache/quorvelle-windows-bench)
USAGE
}
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    *) echo "windows: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")/.." && pwd)
win_dir=${QUORVELLE_WINDOWS_BUILD:-$here/build-windows}
native_dir=${QUORVELLE_BUILD:-$here/build}
# Two cores are shared by everything on the build machine.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 2 ] || jobs=2

# shellcheck source=packages.sh
. "$here/scripts/packages.sh"
"$here/scripts/install-packages.sh" windows "${windows_packages[@]}"

# The show the zip carries and the icon maker, from the native build.
show=$native_dir/show
if [ ! -f "$show/stash.pak" ] || [ ! -f "$show/zu-bopp.mp3" ] || [ ! -x "$native_dir/bin/makeicon" ]; then
  echo "windows: no show or makeicon in $native_dir; building the native edition first"
  QUORVELLE_BUILD=$native_dir "$here/scripts/setup.sh" Release
fi

deps=$("$here/scripts/source-deps.sh" windows)
# The benchmarks' libraries, in a cache of their own (build-windows/bin/quorvelle-bench.exe).
bench_deps=$("$here/scripts/source-deps.sh" windows-bench)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$win_dir/CMakeCache.txt" ] || ! grep -qxF "QUORVELLE_WINDOWS_DEPS:PATH=$deps" "$win_dir/CMakeCache.txt" ||
  ! grep -qxF "QUORVELLE_WINDOWS_BENCH_DEPS:PATH=$bench_deps" "$win_dir/CMakeCache.txt"; then
  cmake -S "$here" -B "$win_dir" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/windows-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUORVELLE_WINDOWS_DEPS="$deps" \
    -DQUORVELLE_WINDOWS_BENCH_DEPS="$bench_deps" "${launcher[@]}" \
    -DQUORVELLE_HOST_BIN="$native_dir/bin" -DQUORVELLE_SHOW_DIR="$show" >/dev/null
fi
cmake --build "$win_dir" -j "$jobs"

echo "windows: the Windows edition is in $win_dir/quorvelle-windows:"
(cd "$win_dir/quorvelle-windows" && ls -l | awk 'NR > 1 {printf "  %10d  %s\n", $5, $9}')
echo "windows: zipped: $win_dir/quorvelle-windows.zip ($(stat -c %s "$win_dir/quorvelle-windows.zip") bytes)"
