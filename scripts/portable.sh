#!/usr/bin/env bash
# Builds the portable Linux edition: build-portable/quorvelle-linux-x86_64.tar.gz,
# one folder (quorvelle-linux-x86_64/) that runs from wherever it is unpacked on
# any x86-64 Linux with glibc 2.35 or newer (Ubuntu 22.04, Linux Mint 21, Debian 12
# and later): the player and the offline tools, the default show and a short README.
# The programs need only the C library; SDL2 (static, from Debian's source package)
# loads X11 or Wayland and PulseAudio, PipeWire or ALSA at run time.
# Installs the Debian packages it needs (only those missing), as setup.sh does;
# the third-party libraries come from scripts/source-deps.sh portable (cached in
# ~/.cache/quorvelle-portable), the show from the native build (built first if missing).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/portable.sh [--help]
Builds the portable Linux edition into build-portable/quorvelle-linux-x86_64.tar.gz.
Environment:
  QUORVELLE_PORTABLE_BUILD  portable build folder (default <repo>/build-portable)
  QUORVELLE_BUILD           native build whose show/ it takes (default <repo>/build)
  QUORVELLE_PORTABLE_CACHE  cache of the static libraries (default ~/.cache/quorvelle-portable)
USAGE
}
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    *) echo "portable: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")/.." && pwd)
out_dir=${QUORVELLE_PORTABLE_BUILD:-$here/build-portable}
native_dir=${QUORVELLE_BUILD:-$here/build}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 2 ] || jobs=2
name=quorvelle-linux-x86_64
programs=(quorvelle quorvelle-render stash fatclip)

# shellcheck source=packages.sh
. "$here/scripts/packages.sh"
"$here/scripts/install-packages.sh" portable "${portable_packages[@]}"

show=$native_dir/show
if [ ! -f "$show/stash.pak" ] || [ ! -f "$show/zu-bopp.mp3" ]; then
  echo "portable: no show in $show; building the native edition first"
  QUORVELLE_BUILD=$native_dir "$here/scripts/setup.sh" Release
fi

deps=$("$here/scripts/source-deps.sh" portable)

build=$out_dir/build
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -qxF "QUORVELLE_PORTABLE_DEPS:PATH=$deps" "$build/CMakeCache.txt"; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVELLE_PORTABLE_DEPS="$deps" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

# The folder: programs in bin/, the show in show/, a launcher and the README on top.
stage=$out_dir/stage
rm -rf "$stage"
mkdir -p "$stage/$name/bin" "$stage/$name/show"
for p in "${programs[@]}"; do
  strip -o "$stage/$name/bin/$p" "$build/bin/$p"
done
cp "$show/stash.pak" "$show/zu-bopp.mp3" "$stage/$name/show/"
cp "$here/packaging/portable/quorvelle-show" "$here/packaging/portable/README" "$stage/$name/"
chmod 755 "$stage/$name/quorvelle-show" "$stage/$name/bin/"*
chmod 644 "$stage/$name/show/"* "$stage/$name/README"
# The same inputs give the same archive.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$stage" -cf - "$name" |
  gzip -9n >"$out_dir/$name.tar.gz.part"
mv "$out_dir/$name.tar.gz.part" "$out_dir/$name.tar.gz"
rm -rf "$stage"
echo "portable: $out_dir/$name.tar.gz ($(stat -c %s "$out_dir/$name.tar.gz") bytes)"
