#!/usr/bin/env bash
# The display in a real X server: starts its own Xvfb, runs the probe program
# (tests/display/probe) with -w, reads the chooser's countdown caption, clicks
# "Windowed mode", checks the picture on the X screen at 1x and scaled to 2x,
# types keys and ends with Esc; then full screen on a 1600x1200 desktop (the frame
# scaled and centred, the desktop unchanged) and on one smaller than the frame
# (the fall-back to a window). Exit 77 (skipped) when Xvfb or xdotool is missing.
# Usage: window_xvfb_test.sh <display_probe>
set -u
probe=${1:?usage: window_xvfb_test.sh <display_probe>}
for tool in Xvfb xdotool import convert xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_start
fail() { echo "FAIL: $*"; echo "--- probe output:"; cat "$work/out" 2>/dev/null; exit 1; }

xvfb_start 1600x1200

pixel() { convert "$work/shot.png" -format "%[pixel:p{$1}]" info:; }
# The screen is grabbed again until the pixel shows (a loaded machine may be slow
# to present), for up to 5 s.
expect_pixel() {
  for _ in $(seq 20); do
    [ "$(pixel "$1")" = "$2" ] && return 0
    sleep 0.25
    import -window root "$work/shot.png"
  done
  fail "pixel $1 is $(pixel "$1"), expected $2"
}

# 1. Full screen preselected; the caption counts down; a click takes the window.
"$probe" > "$work/out" 2>&1 &
app_pid=$!
watch_countdown probe 4
geometry=$(xdotool search --name "Select mode" getwindowgeometry | grep Geometry)
case "$geometry" in *606x45*) ;; *) fail "chooser is not 606x45: $geometry";; esac
xdotool mousemove 450 10 click 1
for _ in $(seq 100); do grep -q "screen open" "$work/out" && break; sleep 0.1; done
grep -q "screen open: window" "$work/out" || fail "the click on Windowed mode was not taken"
sleep 0.5
import -window root "$work/shot.png"
expect_pixel 160,120 "srgb(255,0,0)"
expect_pixel 480,120 "srgb(0,255,0)"
expect_pixel 160,360 "srgb(0,0,255)"
expect_pixel 639,479 "srgb(255,255,255)"
expect_pixel 700,100 "srgb(0,0,0)"     # outside the 640x480 window

# 2. The window made twice as large shows the frame twice as large.
window=$(xdotool search --name "^probe$" | head -1)
xdotool windowsize "$window" 1280 960
sleep 0.7
import -window root "$work/shot.png"
expect_pixel 10,10 "srgb(255,0,0)"
expect_pixel 1270,10 "srgb(0,255,0)"
expect_pixel 10,950 "srgb(0,0,255)"
expect_pixel 1279,959 "srgb(255,255,255)"   # sharp to the last pixel at 2x
expect_pixel 639,10 "srgb(255,0,0)"
expect_pixel 640,10 "srgb(0,255,0)"

# 3. Keys reach the loop; the mouse is in frame pixels; Esc ends it with code 0.
xdotool mousemove 1279 959
xdotool type --delay 150 'ab'
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "probe ended with $code"
grep -q "^key 97 mouse 639 479" "$work/out" || fail "a did not arrive with the mouse at the corner"
grep -q "^key 98" "$work/out" || fail "b did not arrive"
grep -q "^key 27" "$work/out" || fail "Esc did not arrive"

# 4. Full screen without a mode switch: a 1600x1200 desktop holds the 640x480 row,
#    which fills the screen (the same aspect) scaled 2.5 times, smoothed.
"$probe" -d > "$work/out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do grep -q "screen open" "$work/out" && break; sleep 0.1; done
grep -q "screen open: full screen" "$work/out" || fail "full screen was not taken"
grep -q "failure at modeset" "$work/out" && fail "full screen fell back to a window"
sleep 0.5
import -window root "$work/shot.png"
expect_pixel 10,10 "srgb(255,0,0)"
expect_pixel 1590,10 "srgb(0,255,0)"
expect_pixel 10,1190 "srgb(0,0,255)"
expect_pixel 1599,1199 "srgb(255,255,255)"
expect_pixel 790,590 "srgb(255,0,0)"
expect_pixel 810,590 "srgb(0,255,0)"
xdotool mousemove 1599 1199            # the frame's last pixel, in frame pixels
xdotool key a
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "probe -d ended with $code"
grep -q "^key 97 mouse 639 479" "$work/out" || fail "the mouse is not in frame pixels in full screen"
xdpyinfo | grep -q "dimensions: *1600x1200 pixels" || fail "the desktop's size changed"

# 5. A desktop smaller than the frame holds no row: a message and a window.
xvfb_stop
xvfb_start 600x400
"$probe" -d > "$work/out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do grep -q "screen open" "$work/out" && break; sleep 0.1; done
grep -q "failure at modeset" "$work/out" || fail "no 'failure at modeset'"
grep -q "screen open: window" "$work/out" || fail "no fall-back to a window"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "probe -d ended with $code"
echo "window test passed"
