#!/usr/bin/env bash
# The Debian packages: cpack -G DEB makes quorvelle (the show) and libquorvelle-dev (the
# toolkit) into WORK (emptied first). Checks their control fields and exact file lists
# with dpkg-deb, installs and removes both with dpkg in a scratch root (against this
# machine's package database, so the dependencies must be met here), and runs lintian,
# which must report no errors. Exit 77 (skipped) when lintian is missing, after the rest.
# Usage: package_test.sh BUILD WORK
set -u
build=${1:?usage: package_test.sh BUILD WORK}
work=${2:?usage: package_test.sh BUILD WORK}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$work" && mkdir -p "$work"
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { tail -30 "$work/cpack.log"; fail "cpack -G DEB failed"; }
arch=$(dpkg --print-architecture)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
show=$work/out/quorvelle_${version}_$arch.deb
dev=$work/out/libquorvelle-dev_${version}_$arch.deb
[ -f "$show" ] && [ -f "$dev" ] || fail "expected $(basename "$show") and $(basename "$dev"), got: $(ls "$work/out")"

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$show" "$dev"; do
  [ "$(field "$deb" Version)" = "$version" ] && [ "$(field "$deb" Architecture)" = "$arch" ] ||
    fail "$(basename "$deb"): Version or Architecture wrong"
  field "$deb" Maintainer | grep -q '^[^<]\+ <[^@>]\+@[^>]\+>$' || fail "$(basename "$deb"): Maintainer '$(field "$deb" Maintainer)'"
  [ "$(field "$deb" Description | wc -l)" -ge 5 ] || fail "$(basename "$deb"): no long description"
done
[ "$(field "$show" Package)/$(field "$show" Section)" = "quorvelle/video" ] || fail "quorvelle's Package or Section"
[ "$(field "$dev" Package)/$(field "$dev" Section)" = "libquorvelle-dev/libdevel" ] || fail "libquorvelle-dev's Package or Section"
# The show's dependencies come from its programs' shared libraries.
depends=$(field "$show" Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libjpeg62-turbo libmpg123-0 libsndfile1 libopenmpt0 libmp3lame0; do
  case ", $depends," in *", $lib "*) ;; *) fail "quorvelle does not depend on $lib: $depends";; esac
done
field "$dev" Depends | grep -q 'libjpeg62-turbo-dev' || fail "libquorvelle-dev does not depend on libjpeg's headers"

# Exact file lists (directories left out).
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print substr($6, 2) }' | sort; }
{
  for p in effects-gallery fatclip makeshow quorvelle quorvelle-render quorvelle-show render3d-demo stash; do
    echo "/usr/bin/$p"
    echo "/usr/share/man/man1/$p.1.gz"
  done
  for side in 16 22 24 32 48 64 128 256; do echo "/usr/share/icons/hicolor/${side}x${side}/apps/quorvelle.png"; done
  echo /usr/share/applications/quorvelle.desktop
  echo /usr/share/quorvelle/show/stash.pak
  echo /usr/share/quorvelle/show/zu-bopp.mp3
  echo /usr/share/doc/quorvelle/copyright
  echo /usr/share/doc/quorvelle/changelog.gz
} | sort >"$work/show.expected"
libdir=$(files "$dev" | sed -n 's|^/usr/\(.*\)/libquorvelle_common\.a$|\1|p')
{
  for subsystem in common assets clip mesh render3d effects; do
    for header in "$source_dir/src/$subsystem"/*.h; do
      name=$subsystem/$(basename "$header")
      grep -qx "$name" "$source_dir/packaging/internal_headers.txt" || echo "/usr/include/quorvelle/$name"
    done
    echo "/usr/$libdir/libquorvelle_$subsystem.a"
  done
  for f in quorvelleConfig quorvelleConfigVersion quorvelleTargets quorvelleTargets-release; do
    echo "/usr/$libdir/cmake/quorvelle/$f.cmake"
  done
  echo "/usr/$libdir/pkgconfig/quorvelle.pc"
  echo /usr/share/doc/libquorvelle-dev/copyright
  echo /usr/share/doc/libquorvelle-dev/changelog.gz
} | sort >"$work/dev.expected"
files "$show" >"$work/show.files"
files "$dev" >"$work/dev.files"
diff -u "$work/show.expected" "$work/show.files" || fail "quorvelle's files differ from the list above"
diff -u "$work/dev.expected" "$work/dev.files" || fail "libquorvelle-dev's files differ from the list above"

# Install and remove in a scratch root whose package database is this machine's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
run_dpkg() {
  if [ "$(id -u)" = 0 ]; then dpkg --root="$root" "$@"; else fakeroot dpkg --root="$root" --force-not-root "$@"; fi
}
# dpkg warns about every package of the copied database whose file list is not there.
run_dpkg -i "$show" "$dev" >"$work/dpkg.log" 2>&1 || { grep -v 'files list file' "$work/dpkg.log"; fail "dpkg -i failed"; }
[ -x "$root/usr/bin/quorvelle-show" ] && [ -s "$root/usr/share/quorvelle/show/stash.pak" ] || fail "dpkg -i left no show"
run_dpkg --purge quorvelle libquorvelle-dev >"$work/dpkg.log" 2>&1 || { grep -v 'files list file' "$work/dpkg.log"; fail "dpkg --purge failed"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -v -x '\.')
[ -z "$left" ] || fail "dpkg --purge left: $left"

rm -rf "$work/out/_CPack_Packages" "$root"  # the staging trees; the packages stay for a look

command -v lintian >/dev/null || { echo "skip: lintian is not installed (the rest passed)"; exit 77; }
lintian --fail-on error "$show" "$dev" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian reports errors"; }
echo "package test passed; lintian:"
grep -v '^N:' "$work/lintian.log" | grep -v 'root privileges' || echo "  (nothing to report)"
