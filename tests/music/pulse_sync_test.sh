#!/usr/bin/env bash
# Picture and sound in step on a real sound server: starts a private PulseAudio
# server with a null sink and an Xvfb, runs the player windowed (-w) through SDL's
# pulseaudio driver with its position log on, records the sink's monitor with
# parec while the show plays, and checks with heard_check that what was played at
# each reported moment is the decoded soundtrack at the reported position, within
# 30 ms. The player's environment asks the server for a 25 ms buffer
# (PULSE_LATENCY_MSEC, libpulse's own variable): the stream must still keep its
# own buffer written ahead (more than 100 ms on the server, where 25 ms drops out
# on a stalled machine), and positions must follow it.
# Prints the latency the server reports for the player's stream.
# Exit 77 (skipped) when the player, the show, Xvfb or PulseAudio is not there.
# Usage: pulse_sync_test.sh <quorvelle> <show directory> <heard_check>
set -u
player=${1:?usage: pulse_sync_test.sh <quorvelle> <show directory> <heard_check>}
show=${2:?usage: pulse_sync_test.sh <quorvelle> <show directory> <heard_check>}
checker=${3:?usage: pulse_sync_test.sh <quorvelle> <show directory> <heard_check>}
here=$(dirname "$0")
. "$here/../lib/xvfb.sh"
skip_unless_ready "$player" "$show" Xvfb xdotool pulseaudio pactl parec
. "$here/../lib/pulse.sh"
scratch_start
record_pid=""
finish() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  pulse_stop
  scratch_end
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  echo "--- player output (tail):"; tail -20 "$work/out" 2>/dev/null
  exit 1
}

show_folder "$show"
xvfb_start 1024x768
pulse_start

# The recorder asks for 2 ms fragments, which also keeps the null sink's own
# latency near 2 ms: a frame reaches the recorder about when it is played. The
# checker stamps each read of parec's output as it arrives.
mkfifo "$work/monitor.fifo"
"$checker" record "$work/heard.raw" "$work/heard.stamps" <"$work/monitor.fifo" &
checker_pid=$!
parec -d quorvelle.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=2 \
  >"$work/monitor.fifo" 2>"$work/parec.log" &
record_pid=$!

(cd "$work/run" && SDL_AUDIODRIVER=pulseaudio PULSE_LATENCY_MSEC=25 QUORVELLE_POSITION_LOG="$work/positions" \
  exec "$player" -w) >"$work/out" 2>&1 &
app_pid=$!

# The chooser takes the window after 5.5 s; then the show loads and the music
# starts. Let it play for 12 s of logged frames (generous waits: a loaded machine
# is slow to load).
played=0
for _ in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || fail "the player ended early"
  if [ -s "$work/positions" ]; then
    first=$(head -1 "$work/positions" | cut -d' ' -f1)
    last=$(tail -1 "$work/positions" | cut -d' ' -f1)
    played=$(( (last - first) / 1000000000 ))
    [ "$played" -ge 12 ] && break
  fi
  sleep 0.2
done
[ "$played" -ge 12 ] || fail "the show logged only $played s of frames"
latency=$(pactl list sink-inputs | grep -E "Buffer Latency|Sink Latency" | tr -s ' \t' ' ' | paste -sd, -)
ahead_us=$(sed -nE 's/.*Buffer Latency: ([0-9]+) usec.*Sink Latency: ([0-9]+) usec.*/\1 + \2/p' <<<"$latency")
[ -n "$ahead_us" ] || fail "no latency reported for the player's stream ($latency)"
[ $((ahead_us)) -gt 100000 ] || fail "the stream keeps only $((ahead_us / 1000)) ms written ahead ($latency)"

xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "the player ended with code $code"
kill "$record_pid" 2>/dev/null; wait "$record_pid" 2>/dev/null; record_pid=""
wait "$checker_pid"

echo "server's latency for the player's stream:$latency"
"$checker" check "$show/zu-bopp.mp3" "$work/positions" "$work/heard.raw" "$work/heard.stamps" 30 \
  || fail "what was heard is not the soundtrack at the reported positions"
echo "pulse sync test passed"
