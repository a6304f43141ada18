#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP, sent for real.
#   The player (under Xvfb, playing through a private PulseAudio server with a null
#   sink): each signal mid-show must stop the sound (the player's stream leaves the
#   server) and end the player cleanly with "quorvelle: stopped by SIG..." and
#   status 128 + the signal's number: no death by the signal, no core.
#   quorvelle-render --capture: each signal mid-capture must leave a finished,
#   playable OUT.y4m and OUT.wav of the frames rendered so far (checked with
#   ffprobe: whole frames, sound of exactly those frames), status 128 + n.
# Exit 77 (skipped) when the player, the show, Xvfb, xdotool, PulseAudio or
# ffprobe is missing.
# Usage: signals_test.sh <bin directory> <show directory>
set -u
bin=${1:?usage: signals_test.sh <bin directory> <show directory>}
show=${2:?usage: signals_test.sh <bin directory> <show directory>}
here=$(dirname "$0")
. "$here/../lib/xvfb.sh"
skip_unless_ready "$bin/quorvelle" "$show" Xvfb xdotool pulseaudio pactl ffprobe
. "$here/../lib/pulse.sh"
. "$here/common.sh"
fault_start "$show"
play_through_pulse

for signal in TERM INT HUP; do
  number=$(kill -l "$signal")
  player_show "$bin/quorvelle" -w
  sleep 1
  [ "$(streams)" = 1 ] || fail "the player plays no stream on the sound server"
  kill -s "$signal" "$app_pid"
  player_end 15
  [ "$code" = $((128 + number)) ] || fail "SIG$signal ended the player with status $code, expected $((128 + number))"
  grep -q "^quorvelle: stopped by SIG$signal\$" "$work/out" || fail "no line saying SIG$signal stopped the show"
  grep -qiE "core dumped|segmentation|sanitizer" "$work/out" && fail "SIG$signal: the player crashed"
  [ "$(streams)" = 0 ] || fail "a stream is left on the sound server after SIG$signal"
  echo "player, SIG$signal: status $code, sound stopped"
done

# Frames of a finished capture, by ffprobe, and the WAV's sample frames.
for signal in TERM INT HUP; do
  number=$(kill -l "$signal")
  rm -f "$work/run/cap.y4m" "$work/run/cap.wav"
  (cd "$work/run" && exec "$bin/quorvelle-render" --capture cap.y4m --to 60) >"$work/out" 2>&1 &
  app_pid=$!
  for _ in $(seq 600); do
    [ "$(stat -c %s "$work/run/cap.y4m.partial" 2>/dev/null || echo 0)" -gt 20000000 ] && break
    sleep 0.1
  done
  kill -s "$signal" "$app_pid"
  player_end 30
  [ "$code" = $((128 + number)) ] || fail "SIG$signal ended the capture with status $code, expected $((128 + number))"
  [ -f "$work/run/cap.y4m" ] && [ -f "$work/run/cap.wav" ] || fail "SIG$signal left no finished cap.y4m and cap.wav"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=nw=1:nk=1 "$work/run/cap.y4m") || fail "ffprobe cannot read cap.y4m"
  samples=$(ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 "$work/run/cap.wav") \
    || fail "ffprobe cannot read cap.wav"
  [ "$frames" -ge 20 ] || fail "SIG$signal: only $frames frames kept"
  # 60 frames a second: frame n starts at sample n * 735.
  [ "$samples" = $((frames * 735)) ] || fail "SIG$signal: $samples samples of sound for $frames frames"
  grep -q "stopped by SIG$signal, keeping the first $frames frames" "$work/out" || fail "no line saying SIG$signal stopped the capture"
  echo "capture, SIG$signal: status $code, $frames whole frames and $samples samples kept, playable"
done
echo "signals test passed"
