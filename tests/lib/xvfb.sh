# Shared pieces of the end-to-end tests that run a program in a real X server.
# Source it, call scratch_start, then define fail(); sourcing alone starts nothing.

# Makes the scratch folder $work and, on exit, stops what the test started (the
# program under test, whose pid the test keeps in app_pid, and Xvfb) and removes
# the folder.
scratch_start() {
  work=$(mktemp -d)
  xvfb_pid="" app_pid=""
  trap scratch_end EXIT
}
scratch_end() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

# Starts Xvfb on a free display number (it writes the number to fd 3), sets
# xvfb_pid, DISPLAY and SDL's dummy audio driver. Usage: xvfb_start WIDTHxHEIGHT
xvfb_start() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$work/display") SDL_AUDIODRIVER=dummy
}

# Links the show's files into $work/run, so what the player writes (dream.tga)
# lands there and not in the build tree. Usage: show_folder SHOWDIR
show_folder() {
  mkdir "$work/run"
  for f in "$1"/*; do ln -s "$(cd "$(dirname "$f")" && pwd)/$(basename "$f")" "$work/run/"; done
  rm -f "$work/run/dream.tga"
}

# Clicks "Windowed mode" in the player's chooser, which ends the chooser at once, and
# waits for the show window titled TITLE; sets window, or calls fail.
# Usage: choose_windowed_mode TITLE
choose_windowed_mode() {
  xdotool mousemove 450 10 click 1
  window=""
  for _ in $(seq 40); do
    window=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$window" ] && return
    sleep 0.1
  done
  fail "no show window after the click"
}

# Starts the player windowed (-w) in $work/run, its output in $work/out; sets
# app_pid. Usage: player_start PLAYER
player_start() {
  (cd "$work/run" && exec "$1" -w) >"$work/out" 2>&1 &
  app_pid=$!
}
