#!/usr/bin/env bash
# Reads that fail part-way, for real through the C library: the LD_PRELOAD shim
# (eio_shim.so) makes every read of one file fail with EIO after its first N bytes.
#   quorvelle-render --at (which loads exactly as the player does), for N across
#   "stash.pak" (its record count, its record table, the first entry, the middle,
#   near the end): status 255, one line "Error, damaged ..." naming the archive
#   and "Input/output error", no picture written, no death by a signal.
#   The player under Xvfb (SDL's dummy sound): "stash.pak" failing mid-load ends
#   it the same way; "zu-bopp.mp3" failing part-way ends it with the sound-failure
#   line and status 255.
# Exit 77 (skipped) when the player, the show, Xvfb or xdotool is missing.
# Usage: read_error_test.sh <bin directory> <show directory> <eio_shim.so>
set -u
bin=${1:?usage: read_error_test.sh <bin directory> <show directory> <eio_shim.so>}
show=${2:?usage: read_error_test.sh <bin directory> <show directory> <eio_shim.so>}
shim=${3:?usage: read_error_test.sh <bin directory> <show directory> <eio_shim.so>}
here=$(dirname "$0")
. "$here/../lib/xvfb.sh"
skip_unless_ready "$bin/quorvelle" "$show" Xvfb xdotool
. "$here/common.sh"
# In a sanitizer build the shim comes before the sanitizer's runtime, which then
# wraps the calls the shim passes on: let it.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
fault_start "$show"

archive=$(stat -L -c %s "$show/stash.pak")
for n in 0 2 100 2000 $((archive / 2)) $((archive - 5000)); do
  rm -f "$work/run/at.tga"
  (cd "$work/run" && QUORVELLE_EIO_FILE=stash.pak QUORVELLE_EIO_AFTER=$n LD_PRELOAD=$shim \
    exec "$bin/quorvelle-render" --at 50 at.tga) >"$work/out" 2>&1
  code=$?
  [ "$code" = 255 ] || fail "stash.pak failing after $n bytes: status $code, expected 255"
  errors=$(grep -v '^Loading \[' "$work/out")
  case "$errors" in
    "Error, damaged "*"stash.pak"*"Input/output error") ;;
    *) fail "stash.pak failing after $n bytes printed: $errors" ;;
  esac
  [ -e "$work/run/at.tga" ] && fail "stash.pak failing after $n bytes: a picture was written"
  echo "stash.pak, EIO after $n bytes: status $code: $errors"
done

xvfb_start 1024x768
# The player: the archive failing in the middle of loading the show's assets.
(cd "$work/run" && QUORVELLE_EIO_FILE=stash.pak QUORVELLE_EIO_AFTER=$((archive / 2)) LD_PRELOAD=$shim \
  exec "$bin/quorvelle" -w) >"$work/out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do xdotool search --name "Select mode" >/dev/null 2>&1 && break; sleep 0.1; done
xdotool mousemove 450 10 click 1 2>/dev/null
player_end 60
[ "$code" = 255 ] || fail "the player with stash.pak failing: status $code, expected 255"
errors=$(tail -1 "$work/out")
case "$errors" in
  "Error, damaged "*"stash.pak"*"Input/output error") ;;
  *) fail "the player with stash.pak failing printed: $errors" ;;
esac
echo "player, stash.pak failing mid-load: status $code: $errors"

# The player: the soundtrack failing part-way (its decoder reads it whole at load).
(cd "$work/run" && QUORVELLE_EIO_FILE=zu-bopp.mp3 QUORVELLE_EIO_AFTER=100000 LD_PRELOAD=$shim \
  exec "$bin/quorvelle" -w) >"$work/out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do xdotool search --name "Select mode" >/dev/null 2>&1 && break; sleep 0.1; done
xdotool mousemove 450 10 click 1 2>/dev/null
player_end 60
[ "$code" = 255 ] || fail "the player with zu-bopp.mp3 failing: status $code, expected 255"
grep -q "^BASS Error([0-9]*): Can't play the file\$" "$work/out" || fail "no sound-failure line for zu-bopp.mp3"
echo "player, zu-bopp.mp3 failing after 100000 bytes: status $code: $(grep '^BASS' "$work/out")"
echo "read error test passed"
