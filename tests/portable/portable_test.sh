#!/usr/bin/env bash
# The portable edition as a user on another distribution meets it:
#   - every program's NEEDED entries are the C library's own (libc, libm, the loader;
#     libdl and libpthread allowed) and no symbol asks for a glibc newer than 2.35;
#   - in a minimal Debian root (debootstrap --variant=minbase, cached outside the
#     clone) that has none of the project's libraries, only the X11 client libraries
#     the player's window needs: `quorvelle-render --at` gives the native build's
#     frame byte for byte, and the player runs under Xvfb with SDL's disk audio
#     driver (the chooser, the show window, sound written, s saves "dream.tga",
#     Esc ends it with code 0).
# Needs root (chroot). Usage: portable_test.sh TARBALL NATIVE_BUILD
set -u
tarball=${1:?usage: portable_test.sh TARBALL NATIVE_BUILD}
native=$(cd "${2:?usage: portable_test.sh TARBALL NATIVE_BUILD}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/xvfb.sh"
. "$here/../lib/minimal_root.sh"
scratch_start
fail() { echo "FAIL: $*"; [ -f "$work/out" ] && { echo "--- player output (tail):"; tail -20 "$work/out"; }; exit 1; }

max_glibc=2.35
allowed_needed="libc.so.6 libm.so.6 ld-linux-x86-64.so.2 libdl.so.2 libpthread.so.0"
# Libraries the project links natively; the root must have none of them.
project_libraries="libSDL2-2.0.so libjpeg.so libmpg123.so libsndfile.so libopenmpt.so libmp3lame.so libpulse.so"

tar -xzf "$tarball" -C "$work" || fail "cannot unpack $tarball"
folder=$work/quorvelle-linux-x86_64
for f in quorvelle-show README bin/quorvelle bin/quorvelle-render bin/stash bin/fatclip show/stash.pak show/zu-bopp.mp3; do
  [ -e "$folder/$f" ] || fail "the archive lacks quorvelle-linux-x86_64/$f"
done

# ---- what the programs ask of the machine --------------------------------------------
for program in "$folder"/bin/*; do
  needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "$(basename "$program"): no NEEDED entries read"
  for lib in $needed; do
    case " $allowed_needed " in *" $lib "*) ;; *) fail "$(basename "$program") needs $lib" ;; esac
  done
  newest=$(objdump -T "$program" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
  [ "$(printf '%s\n%s\n' "$newest" "$max_glibc" | sort -V | tail -n 1)" = "$max_glibc" ] ||
    fail "$(basename "$program") needs glibc $newest (newer than $max_glibc)"
  echo "$(basename "$program"): NEEDED $(echo $needed), newest glibc symbol $newest"
done

# ---- the minimal root ------------------------------------------------------------------
[ "$(id -u)" = 0 ] || { echo "skip: the minimal root needs root (chroot)"; exit 77; }
for tool in debootstrap Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
root=$(minimal_root_cache) || fail "the minimal root could not be made"
for lib in $project_libraries; do
  found=$(find "$root/usr/lib" "$root/lib" -name "$lib*" 2>/dev/null | head -n 1)
  [ -z "$found" ] || fail "the minimal root has $found"
done

# The edition inside the root, removed again on exit.
inside=/tmp/portable-test-$$
rm -rf "$root$inside"
mkdir -p "$root$inside"
trap 'rm -rf "$root$inside"; scratch_end' EXIT
cp -a "$folder" "$root$inside/"
run_inside() {  # command...
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root "$@"
}

# ---- the frame equals the native one -----------------------------------------------
for at in 50.3 120; do
  rm -f "$work/native.tga"
  (cd "$native/show" && "$native/bin/quorvelle-render" --at "$at" "$work/native.tga") >/dev/null ||
    fail "the native quorvelle-render --at $at failed"
  run_inside /bin/sh -c "cd $inside/quorvelle-linux-x86_64/show && ../bin/quorvelle-render --at $at $inside/frame.tga" \
    >"$work/out" 2>&1 || fail "quorvelle-render --at $at failed in the minimal root"
  cmp -s "$work/native.tga" "$root$inside/frame.tga" || fail "the frame at $at s differs from the native build's"
  echo "quorvelle-render --at $at in the minimal root: the native frame"
done

# ---- the player under Xvfb, sound to SDL's disk driver -----------------------------
xvfb_start 1024x768
run_inside /usr/bin/env DISPLAY="$DISPLAY" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$inside/sound.raw \
  "$inside/quorvelle-linux-x86_64/quorvelle-show" -w >"$work/out" 2>&1 &
app_pid=$!
chooser_wait
choose_windowed_mode "paRoxa 2000->quorvelle"
sound=$root$inside/sound.raw
for _ in $(seq 300); do
  [ "$(stat -c %s "$sound" 2>/dev/null || echo 0)" -gt 176400 ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the player ended early"
  sleep 0.2
done
[ "$(stat -c %s "$sound" 2>/dev/null || echo 0)" -gt 176400 ] || fail "no second of sound reached SDL's disk driver"
xdotool key --window "$window" s
shot=$root$inside/quorvelle-linux-x86_64/show/dream.tga
for _ in $(seq 50); do [ -f "$shot" ] && break; sleep 0.1; done
[ "$(stat -c %s "$shot" 2>/dev/null)" = 614418 ] || fail "s did not save a 614418-byte dream.tga"
xdotool key --window "$window" Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "the player ended with code $code"
echo "the player in the minimal root: window, sound, screenshot, Esc"
echo "portable test passed"
