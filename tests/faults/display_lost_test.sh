#!/usr/bin/env bash
# The display going away, for real: the X server (Xvfb) killed mid-show, RUNS
# times (3 by default). Each time the player, playing through a private PulseAudio
# server with a null sink, must end within 10 s with one line saying the display
# went away and status 255 (-1): no death by a signal, no core dump, and its sound
# stopped (no stream of it left on the server).
# Exit 77 (skipped) when the player, the show, Xvfb, xdotool or PulseAudio is missing.
# Usage: display_lost_test.sh <bin directory> <show directory> [RUNS]
set -u
bin=${1:?usage: display_lost_test.sh <bin directory> <show directory> [RUNS]}
show=${2:?usage: display_lost_test.sh <bin directory> <show directory> [RUNS]}
runs=${3:-3}
here=$(dirname "$0")
. "$here/../lib/xvfb.sh"
skip_unless_ready "$bin/quorvelle" "$show" Xvfb xdotool pulseaudio pactl
. "$here/../lib/pulse.sh"
. "$here/common.sh"
fault_start "$show"
pulse_start

for run in $(seq "$runs"); do
  xvfb_start 1024x768
  export SDL_AUDIODRIVER=pulseaudio
  player_show "$bin/quorvelle" -w
  sleep 0.$((RANDOM % 9 + 1))
  [ "$(streams)" = 1 ] || fail "run $run: the player plays no stream on the sound server"
  kill -KILL "$xvfb_pid"
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  rm -f "$work/display"
  player_end 10
  [ "$code" = 255 ] || fail "run $run: the player ended with status $code, expected 255"
  # The player's standard output is a file (block-buffered): its last line is the
  # one about the display, printed once, and nothing else is an error.
  [ "$(tail -1 "$work/out")" = "Error, the display went away: the connection to the X server is lost" ] \
    || fail "run $run: the last line is not the one about the display"
  [ "$(grep -c "went away" "$work/out")" = 1 ] || fail "run $run: more than one line about the display"
  grep -iE "segmentation|core dumped|abort|XIO" "$work/out" && fail "run $run: a crash or Xlib's own report"
  [ "$(streams)" = 0 ] || fail "run $run: the player's stream is left on the sound server"
  echo "run $run: status $code, one line, sound stopped"
done
echo "display lost test passed ($runs runs)"
