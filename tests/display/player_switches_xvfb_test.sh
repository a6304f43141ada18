#!/usr/bin/env bash
# The player's own switch loop, run as a user runs it in a real X server: only an
# argument's second character counts and a later -d or -w wins, seen in the mode the
# chooser's countdown takes by itself; anything else prints "Errornous parameter";
# and Esc typed in the chooser ends the program with "j00ser exits", no show window.
# 1. -d -zz -w /d xw  -> "Errornous parameter '-zz'", a 640x480 window
# 2. -w xd            -> full screen: the window covers the 1280x1024 desktop
# 3. -w, Esc in the chooser -> "j00ser exits", exit code 0, no show window
# Exit 77 (skipped) when the player, the show files or the X tools are missing (a
# missing player or show fails under QUORVELLE_SHOW_REQUIRED=1).
# Usage: player_switches_xvfb_test.sh <quorvelle> <show directory>
set -u
player=${1:?usage: player_switches_xvfb_test.sh <quorvelle> <show directory>}
show=${2:?usage: player_switches_xvfb_test.sh <quorvelle> <show directory>}
. "$(dirname "$0")/../lib/xvfb.sh"
skip_unless_ready "$player" "$show" Xvfb xdotool
scratch_start
fail() { echo "FAIL: $*"; echo "--- player output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

title="paRoxa 2000->quorvelle"
# Waits for the player to end after Esc; fails unless its code is 0.
quit_player() {
  xdotool key Escape
  for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$app_pid"; code=$?; app_pid=""
  [ "$code" = 0 ] || fail "the player ended with code $code"
}
# The geometry of the show window once the countdown has taken its mode by itself.
shown_geometry() {
  player_wait_show
  window=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1)
  [ -n "$window" ] || fail "no show window"
  xdotool getwindowgeometry "$window" | grep Geometry
}

show_folder "$show"
xvfb_start 1280x1024

# 1. The last of -d, -w, /d, xw wins: a window.
player_start "$player" -d -zz -w /d xw
geometry=$(shown_geometry)
case "$geometry" in *640x480*) ;; *) fail "-d -zz -w /d xw did not give a 640x480 window: $geometry";; esac
grep -qx "Errornous parameter '-zz'" "$work/out" || fail "no \"Errornous parameter '-zz'\" line"
quit_player

# 2. The last of -w, xd wins: full screen over the whole desktop.
player_start "$player" -w xd
geometry=$(shown_geometry)
case "$geometry" in *1280x1024*) ;; *) fail "-w xd did not give full screen: $geometry";; esac
grep -q "failure at modeset" "$work/out" && fail "full screen fell back to a window"
quit_player

# 3. Esc in the chooser ends the program once the chooser closes.
player_start "$player" -w
chooser=""
for _ in $(seq 100); do
  chooser=$(xdotool search --name "Select mode" 2>/dev/null | head -1)
  [ -n "$chooser" ] && break
  sleep 0.1
done
[ -n "$chooser" ] || fail "no chooser window"
xdotool windowfocus "$chooser" 2>/dev/null
xdotool key Escape
for _ in $(seq 200); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the player still runs 20 s after Esc in the chooser"
wait "$app_pid"; code=$?; app_pid=""
grep -qx "j00ser exits" "$work/out" || fail "Esc in the chooser did not print \"j00ser exits\""
[ "$code" = 0 ] || fail "Esc in the chooser ended the player with code $code"
[ ! -s "$work/positions" ] || fail "the show ran after Esc in the chooser"
echo "player switches test passed"
