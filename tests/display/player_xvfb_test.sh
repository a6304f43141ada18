#!/usr/bin/env bash
# The player end to end in a real X server: starts its own Xvfb, runs the show
# (the player with -w in a copy of <build>/show), reads the chooser's countdown,
# clicks "Windowed mode", saves a screenshot with s (dream.tga, 614418 bytes, the
# top 640x320 of what the window shows), checks the X screen shows the frame,
# checks the paced loop (over 10 s of playing, under a third of a core and no more
# frames than a 60 Hz display shows), and ends with Esc, expecting exit code 0.
# Sound goes to SDL's dummy driver. SDL is told not to wait for the vertical blank
# (Xvfb's GL would emulate it), so the loop paces itself by sleeping.
# Exit 77 (skipped) when the player, the show files or Xvfb are not there.
# --no-cpu-limit leaves out the CPU limit (sanitizer builds run several times slower).
# Usage: player_xvfb_test.sh [--no-cpu-limit] <quorvelle> <show directory>
set -u
cpu_limit=1
if [ "${1:-}" = --no-cpu-limit ]; then cpu_limit=0; shift; fi
player=${1:?usage: player_xvfb_test.sh <quorvelle> <show directory>}
show=${2:?usage: player_xvfb_test.sh <quorvelle> <show directory>}
. "$(dirname "$0")/../lib/xvfb.sh"
skip_unless_ready "$player" "$show" Xvfb xdotool import convert compare
scratch_start
fail() { echo "FAIL: $*"; echo "--- player output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

show_folder "$show"
xvfb_start 1280x1024

title="paRoxa 2000->quorvelle"
export SDL_RENDER_VSYNC=0
player_start "$player" -w

# The caption counts down from 6, a second a second.
watch_countdown "$title" 5

choose_windowed_mode "$title"
geometry=$(xdotool getwindowgeometry "$window" | grep Geometry)
case "$geometry" in *640x480*) ;; *) fail "show window is not 640x480: $geometry";; esac

# Let the show load and run a little, then save a screenshot and look at the screen.
player_wait_show
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the player ended early"
xdotool mousemove 900 900   # the pointer off the window
xdotool key s
for _ in $(seq 50); do [ -f "$work/run/dream.tga" ] && break; sleep 0.1; done
import -window root "$work/screen.png"
[ -f "$work/run/dream.tga" ] || fail "s wrote no dream.tga"
size=$(stat -c %s "$work/run/dream.tga")
[ "$size" = 614418 ] || fail "dream.tga has $size bytes, expected 614418"

# The window's top 640x320 matches the saved picture (the show moves on between the
# two, so the match is close rather than exact); the screen beyond the window is black.
convert "$work/screen.png" -crop 640x320+0+0 +repage "$work/top.png"
rmse=$(compare -metric RMSE "$work/run/dream.tga" "$work/top.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
awk -v e="$rmse" 'BEGIN { exit !(e < 0.15) }' || fail "dream.tga differs from the window (RMSE $rmse)"
spread=$(convert "$work/screen.png" -crop 640x480+0+0 -format "%[fx:standard_deviation]" info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "the window shows a flat picture ($spread)"
outside=$(convert "$work/screen.png" -crop 600x500+660+500 -format "%[fx:maxima]" info:)
awk -v m="$outside" 'BEGIN { exit !(m < 0.01) }' || fail "the screen beyond the window is not black"

# The paced loop: under a third of a core, and no more frames than a 60 Hz display
# shows (unpaced, the loop presents several times as many).
read -r cpu fps < <(player_measure 10)
echo "windowed, paced by sleeping: $cpu of a core, $fps frames a second"
[ $cpu_limit = 0 ] || awk -v c="$cpu" 'BEGIN { exit !(c < 1 / 3) }' || fail "the player used $cpu of a core"
awk -v f="$fps" 'BEGIN { exit !(f > 5 && f < 75) }' || fail "the player presented $fps frames a second"

# Esc ends the show with exit code 0.
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "the player ended with code $code"
[ -n "${QUORVELLE_KEEP_SCREEN:-}" ] && cp "$work/screen.png" "$QUORVELLE_KEEP_SCREEN"
echo "player test passed (RMSE $rmse against dream.tga)"
