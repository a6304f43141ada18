#!/usr/bin/env bash
# The player full screen end to end in a real X server, on desktops whose size is
# no mode of the table:
# 1. A 1280x1024 desktop: the chooser's countdown takes full screen; the window
#    covers the desktop, nothing else changes size; the 640x480 frame fills it
#    scaled twice (sharp) and centred between black bars, and what the screen shows
#    there equals the saved "dream.tga" scaled twice, pixel for pixel (while the
#    title picture stands still; the read-out's rows are left out, they change
#    every frame).
# 2. A 600x400 desktop, smaller than the frame: "failure at modeset" and the show
#    goes on in a window.
# Exit 77 (skipped) when the player, the show files or the X tools are missing.
# Usage: player_fullscreen_xvfb_test.sh <quorvelle> <show directory>
set -u
player=${1:?usage: player_fullscreen_xvfb_test.sh <quorvelle> <show directory>}
show=${2:?usage: player_fullscreen_xvfb_test.sh <quorvelle> <show directory>}
. "$(dirname "$0")/../lib/xvfb.sh"
skip_unless_ready "$player" "$show" Xvfb xdotool xdpyinfo import convert compare
scratch_start
fail() { echo "FAIL: $*"; echo "--- player output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

title="paRoxa 2000->quorvelle"
quit_player() {
  xdotool key Escape
  for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$app_pid"; code=$?; app_pid=""
  [ "$code" = 0 ] || fail "the player ended with code $code"
}

show_folder "$show"

# 1. Full screen on 1280x1024.
xvfb_start 1280x1024
player_start "$player"   # no switch: full screen is the default
player_wait_show
grep -q "failure at modeset" "$work/out" && fail "full screen fell back to a window"
window=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1)
[ -n "$window" ] || fail "no show window"
geometry=$(xdotool getwindowgeometry "$window" | grep Geometry)
case "$geometry" in *1280x1024*) ;; *) fail "the full-screen window is not the desktop's size: $geometry";; esac
xdpyinfo | grep -q "dimensions: *1280x1024 pixels" || fail "the desktop's size changed"

# The title picture stands still for the first 13 s of music: save it and grab the
# screen meanwhile.
xdotool key s
for _ in $(seq 50); do [ -f "$work/run/dream.tga" ] && break; sleep 0.1; done
[ -f "$work/run/dream.tga" ] || fail "s wrote no dream.tga"
sleep 0.5
import -window root "$work/screen.png"
music=$(tail -1 "$work/positions" | cut -d' ' -f2)
[ "$music" -lt $((12 * 176400)) ] || fail "the show was past its still title when the screen was grabbed"
# Frame rows 16..319 (below the read-out) are screen rows 64..671 at twice the size.
convert "$work/run/dream.tga" -scale 200% -crop 1280x608+0+32 +repage "$work/expected.png"
convert "$work/screen.png" -crop 1280x608+0+64 +repage "$work/shown.png"
differ=$(compare -metric AE "$work/expected.png" "$work/shown.png" null: 2>&1)
[ "$differ" = 0 ] || fail "the screen differs from dream.tga scaled twice in $differ pixels"
spread=$(convert "$work/shown.png" -format "%[fx:standard_deviation]" info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "the screen shows a flat picture ($spread)"
for bar in 1280x32+0+0 1280x32+0+992; do
  bright=$(convert "$work/screen.png" -crop "$bar" -format "%[fx:maxima]" info:)
  awk -v m="$bright" 'BEGIN { exit !(m == 0) }' || fail "the bar $bar is not black"
done

# For the record: the cost of scaling onto the whole desktop. Xvfb's software GL
# does the scaling on the CPU (a desktop's GPU does it for nothing), so no limit here:
# the windowed test holds the paced loop to its limit.
read -r cpu fps < <(player_measure 5)
echo "full screen: $cpu of a core, $fps frames a second"
quit_player
xvfb_stop

# 2. A desktop smaller than the frame: no row fits, so the window.
xvfb_start 600x400
rm -f "$work/run/dream.tga"
player_start "$player"
player_wait_show
grep -q "^failure at modeset$" "$work/out" || fail "no 'failure at modeset' on a 600x400 desktop"
sleep 1
before=$(wc -l <"$work/positions")
sleep 1
[ "$(wc -l <"$work/positions")" -gt "$before" ] || fail "the show does not go on in the window"
quit_player
echo "full-screen player test passed"
