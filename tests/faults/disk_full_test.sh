#!/usr/bin/env bash
# A full disk, for real: a 4 MB tmpfs mounted for the test (root only), filled
# with a file until a screenshot no longer fits.
#   The player (under Xvfb, SDL's dummy sound) runs in a folder on it: s saves a
#   screenshot; with the disk full, s must print why and leave that "dream.tga"
#   whole (byte for byte), with no partial file left, and the show goes on; Esc
#   still ends it with code 0.
#   quorvelle-render --capture and --frames writing onto the full disk must end
#   with status 1 and one line naming the file, and leave nothing that looks
#   finished (no OUT.y4m, OUT.wav, OUT.partial or frame pictures).
# Exit 77 (skipped) when not root, when tmpfs cannot be mounted, or when the
# player, the show, Xvfb or xdotool are missing.
# Usage: disk_full_test.sh <bin directory> <show directory>
set -u
bin=${1:?usage: disk_full_test.sh <bin directory> <show directory>}
show=${2:?usage: disk_full_test.sh <bin directory> <show directory>}
here=$(dirname "$0")
. "$here/../lib/xvfb.sh"
skip_unless_ready "$bin/quorvelle" "$show" Xvfb xdotool
[ "$(id -u)" = 0 ] || { echo "skip: mounting a tmpfs needs root"; exit 77; }
. "$here/common.sh"
fault_start "$show"
disk=""
# The player holds files on the small disk: it ends before the disk is unmounted.
fault_cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  app_pid=""
  [ -n "$disk" ] && umount "$disk" 2>/dev/null
}

mkdir "$work/disk"
mount -t tmpfs -o size=4m tmpfs "$work/disk" 2>"$work/mount.log" || { echo "skip: cannot mount a tmpfs: $(cat "$work/mount.log")"; exit 77; }
disk=$work/disk

# Fills the disk, then frees FREE kB of it.
fill_disk() {
  dd if=/dev/zero of="$disk/filler" bs=64k 2>/dev/null
  local size
  size=$(stat -c %s "$disk/filler")
  truncate -s $((size - $1 * 1024)) "$disk/filler"
}

# --- the player's screenshot
mv "$work/run" "$disk/run"
ln -s "$disk/run" "$work/run"
xvfb_start 1024x768
player_show "$bin/quorvelle" -w
xdotool key s
for _ in $(seq 50); do [ "$(stat -c %s "$disk/run/dream.tga" 2>/dev/null)" = 614418 ] && break; sleep 0.1; done
[ "$(stat -c %s "$disk/run/dream.tga" 2>/dev/null)" = 614418 ] || fail "s did not save a 614418-byte dream.tga"
before=$(md5sum <"$disk/run/dream.tga")
fill_disk 200  # room for a third of a screenshot
xdotool key s
for _ in $(seq 50); do grep -q "cannot save dream.tga" "$work/out" && break; sleep 0.1; done
line=$(grep "dream.tga" "$work/out")
[ "$line" = "Error, cannot save dream.tga: No space left on device" ] || fail "s on a full disk printed '$line'"
[ "$(md5sum <"$disk/run/dream.tga")" = "$before" ] || fail "the previous dream.tga was changed"
ls "$disk/run" | grep -q partial && fail "a partial file was left: $(ls "$disk/run")"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the show did not go on after a failed screenshot"
rm -f "$disk/filler"
xdotool key Escape
player_end 15
[ "$code" = 0 ] || fail "Esc ended the player with code $code"
echo "screenshot on a full disk: the previous dream.tga kept whole (0 bytes lost)"
rm -f "$disk/run/dream.tga"

# --- quorvelle-render onto the full disk
# Runs quorvelle-render in the show folder; its lines other than the archive's
# "Loading [...]" go to $work/out.
render() {
  (cd "$work/run" && exec "$bin/quorvelle-render" "$@") 2>&1 | grep -v '^Loading \[' >"$work/out"
  code=${PIPESTATUS[0]}
}
fill_disk 1500  # room for one and a half frames of the capture
render --capture "$disk/out.y4m" --from 10 --to 12
[ "$code" = 1 ] || fail "--capture onto a full disk ended with code $code, expected 1"
[ "$(grep -c . "$work/out")" = 1 ] || fail "--capture printed more than one line"
grep -q "^quorvelle-render: cannot write $disk/out.y4m: No space left on device" "$work/out" \
  || fail "--capture's line does not name out.y4m and the reason"
left=$(ls "$disk" | grep -v '^filler$' | grep -v '^run$')
[ -z "$left" ] || fail "--capture left files that may look finished: $left"
echo "capture on a full disk: $(cat "$work/out")"

render --frames "$disk/frames" --from 10 --to 12 --fps 25
[ "$code" = 1 ] || fail "--frames onto a full disk ended with code $code, expected 1"
[ "$(grep -c . "$work/out")" = 1 ] || fail "--frames printed more than one line"
grep -q "^quorvelle-render: cannot write $disk/frames/frame_0000[0-9][0-9].tga: No space left on device" "$work/out" \
  || fail "--frames' line does not name the picture and the reason"
[ -z "$(ls -A "$disk/frames")" ] || fail "--frames left pictures: $(ls "$disk/frames")"
echo "frames on a full disk: $(cat "$work/out")"
echo "disk full test passed"
