#!/usr/bin/env bash
# The player's -vNN reaching the samples: the player runs windowed with -v50 under
# Xvfb through SDL's disk audio driver, which writes every sample the device takes
# to a file; heard_check then finds there the decoded soundtrack at half volume,
# sample for sample (the mixer's 16.16 gain of 32768).
# Exit 77 (skipped) when the player, the show or Xvfb is not there (a missing player
# or show fails under QUORVELLE_SHOW_REQUIRED=1).
# Usage: volume_disk_test.sh <quorvelle> <show directory> <heard_check>
set -u
player=${1:?usage: volume_disk_test.sh <quorvelle> <show directory> <heard_check>}
show=${2:?usage: volume_disk_test.sh <quorvelle> <show directory> <heard_check>}
checker=${3:?usage: volume_disk_test.sh <quorvelle> <show directory> <heard_check>}
. "$(dirname "$0")/../lib/xvfb.sh"
skip_unless_ready "$player" "$show" Xvfb xdotool
scratch_start
fail() { echo "FAIL: $*"; echo "--- player output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

show_folder "$show"
xvfb_start 1024x768
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$work/device.raw
player_start "$player" -w -v50
chooser_wait
choose_windowed_mode "paRoxa 2000->quorvelle"
player_wait_show
# Four seconds of music (the check starts a second in; Esc then slows the sound down).
for _ in $(seq 300); do
  [ "$(tail -1 "$work/positions" | cut -d' ' -f2)" -ge $((4 * 176400)) ] 2>/dev/null && break
  sleep 0.1
done
xdotool key Escape
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "the player ended with code $code"
grep -qx "setting volume to 50" "$work/out" || fail "no \"setting volume to 50\" line"
"$checker" volume "$show/zu-bopp.mp3" "$work/device.raw" 50 || fail "the samples are not the soundtrack at volume 50"
echo "volume test passed"
