#!/usr/bin/env bash
# cmake --install of the build into PREFIX (emptied first), then what a user finds there:
# the programs and nothing else in bin/, each with its manual page; the default show; the
# desktop entry and its icon at every size; the toolkit's headers, libraries, CMake
# package and pkg-config file. quorvelle-render --at run in the installed show gives the
# very frame that the build's own quorvelle-render gives, and the launcher refuses a tree
# without the show with a one-line error.
# Usage: install_test.sh BUILD PREFIX LIBDIR
set -u
build=${1:?usage: install_test.sh BUILD PREFIX LIBDIR}
prefix=${2:?usage: install_test.sh BUILD PREFIX LIBDIR}
libdir=${3:?usage: install_test.sh BUILD PREFIX LIBDIR}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install failed"; }

programs="effects-gallery fatclip makeshow quorvelle quorvelle-render quorvelle-show render3d-demo stash"
[ "$(ls "$prefix/bin" | xargs)" = "$programs" ] || fail "bin/ holds '$(ls "$prefix/bin" | xargs)', expected '$programs'"
for p in $programs; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
  [ -s "$prefix/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
done
[ "$(ls "$prefix/share/man/man1" | wc -l)" = 8 ] || fail "share/man/man1 holds more than the eight pages"

for f in stash.pak zu-bopp.mp3; do
  cmp -s "$build/show/$f" "$prefix/share/quorvelle/show/$f" || fail "share/quorvelle/show/$f differs from the build's"
done
desktop=$prefix/share/applications/quorvelle.desktop
grep -qx 'Exec=quorvelle-show' "$desktop" && grep -qx 'Icon=quorvelle' "$desktop" || fail "the desktop entry does not start quorvelle-show with its icon"
for side in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${side}x${side}/apps/quorvelle.png
  [ "$(identify -format '%m %wx%h' "$icon" 2>&1)" = "PNG ${side}x${side}" ] || fail "$icon is not a ${side}x${side} PNG"
done

# Every public header of each toolkit subsystem, under include/quorvelle/<subsystem>/;
# the internal ones (packaging/internal_headers.txt) nowhere.
internal=$(grep -v '^#' "$source_dir/packaging/internal_headers.txt")
for subsystem in common assets clip mesh render3d effects; do
  for header in "$source_dir/src/$subsystem"/*.h; do
    name=$subsystem/$(basename "$header")
    if echo "$internal" | grep -qx "$name"; then
      [ ! -e "$prefix/include/quorvelle/$name" ] || fail "include/quorvelle/$name is internal but installed"
    else
      cmp -s "$header" "$prefix/include/quorvelle/$name" || fail "include/quorvelle/$name missing or stale"
    fi
  done
  [ -s "$prefix/$libdir/libquorvelle_$subsystem.a" ] || fail "no $libdir/libquorvelle_$subsystem.a"
done
for f in cmake/quorvelle/quorvelleConfig.cmake cmake/quorvelle/quorvelleConfigVersion.cmake \
         cmake/quorvelle/quorvelleTargets.cmake pkgconfig/quorvelle.pc; do
  [ -s "$prefix/$libdir/$f" ] || fail "no $libdir/$f"
done

# The installed renderer in the installed show, against the build's.
(cd "$prefix/share/quorvelle/show" && "$prefix/bin/quorvelle-render" --at 50.3 "$work/installed.tga") >"$work/render.log" 2>&1 || { cat "$work/render.log"; fail "installed quorvelle-render --at failed"; }
(cd "$build/show" && "$build/bin/quorvelle-render" --at 50.3 "$work/built.tga") >/dev/null 2>&1 || fail "the build's quorvelle-render --at failed"
cmp -s "$work/installed.tga" "$work/built.tga" || fail "the installed show renders another frame at 50.3 s"
[ -z "$(ls "$prefix/share/quorvelle/show" | grep -v -x -e stash.pak -e zu-bopp.mp3)" ] || fail "rendering wrote into the show folder"

# The launcher: --help, and a copy of it with no show beside it.
"$prefix/bin/quorvelle-show" --help | grep -q '^Usage: quorvelle-show' || fail "quorvelle-show --help"
mkdir -p "$work/moved/bin" && cp "$prefix/bin/quorvelle-show" "$work/moved/bin/"
HOME=$work/home "$work/moved/bin/quorvelle-show" -w >"$work/out" 2>"$work/err"; code=$?
[ "$code" = 1 ] && grep -q 'stash.pak: the installed show is incomplete' "$work/err" && [ ! -s "$work/out" ] ||
  fail "a launcher without its show ended with code $code and '$(cat "$work/err")'"
[ ! -e "$work/home" ] || fail "a launcher without its show made the data folder"
echo "install test passed"
