#!/usr/bin/env bash
# quorvelle.exe under Wine in Xvfb, as the Linux player tests drive the Linux
# build (tests/lib/xvfb.sh):
#   - the chooser appears and counts down with the clock, "Windowed mode" is taken;
#   - the show plays: the sound SDL's disk driver writes begins with the bytes of
#     the Linux `quorvelle-render --capture`, and the music position advances at
#     about the rate of the clock;
#   - "l" moves the music on by 30 seconds;
#   - "s" writes "dream.tga", whose rows below the read-out are the frame the Linux
#     `quorvelle-render --at` draws at the music position of a frame presented then;
#   - Esc ends it with exit code 0;
#   - full screen covers the desktop, and the sound goes through SDL's default
#     Windows driver and Wine's own sound path (its PulseAudio driver) into the
#     null sink of a private PulseAudio server, the soundtrack's bytes unchanged.
# SDL draws with its software renderer: its default, Direct3D 9, goes through
# Wine's translation onto Xvfb's software OpenGL, where a present takes seconds.
# Usage: player_wine_test.sh EDITION_DIR NATIVE_BUILD
set -u
edition=${1:?usage: player_wine_test.sh EDITION_DIR NATIVE_BUILD}
native=${2:?usage: player_wine_test.sh EDITION_DIR NATIVE_BUILD}
here=$(cd "$(dirname "$0")" && pwd)
edition=$(cd "$edition" && pwd) || { echo "skip: no $edition"; exit 77; }
native=$(cd "$native" && pwd) || { echo "skip: no $native"; exit 77; }
. "$here/../lib/xvfb.sh"
. "$here/../lib/wine.sh"
. "$here/../lib/pulse.sh"
skip_unless_ready "$edition/quorvelle.exe" "$edition" Xvfb wine xdotool convert compare pulseaudio parec
[ -x "$native/bin/quorvelle-render" ] || { echo "skip: the native quorvelle-render is not built"; exit 77; }
scratch_start
fail() { echo "FAIL: $*"; echo "--- player output (tail):"; tr -d '\r' <"$work/out" 2>/dev/null | tail -20; exit 1; }
wine_start
windows_folder "$edition"
xvfb_start 1024x768
export SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw
bytes_per_second=176400
title="paRoxa 2000->quorvelle"

# The time (ns) and the last position logged then (Windows ends the log's lines
# with CR LF).
last_position() { echo "$(date +%s%N) $(tail -1 "$work/positions" | tr -d '\r' | cut -d' ' -f2)"; }

# Over 3 s of the clock, the music moves on 0.5 to 1.1 seconds a second (SDL's disk
# driver sleeps a buffer's length after each buffer: on a loaded machine it runs a
# little slow). Usage: music_keeps_time LABEL
music_keeps_time() {
  local t0 p0 t1 p1 rate
  read -r t0 p0 < <(last_position)
  sleep 3
  read -r t1 p1 < <(last_position)
  rate=$(awk -v p="$((p1 - p0))" -v t="$((t1 - t0))" -v b=$bytes_per_second 'BEGIN { printf "%.3f", p / b / (t / 1e9) }')
  echo "$1: $rate seconds a second"
  awk -v r="$rate" 'BEGIN { exit !(r > 0.5 && r < 1.1) }' || fail "the music moved $rate seconds a second"
}

player_start wine quorvelle.exe -w
watch_countdown "$title" 5
choose_windowed_mode "$title"
player_wait_show

# The music keeps time with the clock.
sleep 1
music_keeps_time "music"

# The sound SDL's disk driver wrote is the soundtrack's first second (after the
# silence the device plays before the music starts): compared without zero bytes.
(cd "$work/run" && "$native/bin/quorvelle-render" --capture "$work/linux.y4m" --from 0 --to 1) >/dev/null 2>&1 ||
  fail "the Linux quorvelle-render --capture failed"
sound_bytes=150000
cmp -s <(tail -c +45 "$work/linux.wav" | tr -d '\000' | head -c $sound_bytes) \
  <(tr -d '\000' <"$work/run/sound.raw" | head -c $sound_bytes) ||
  fail "the sound SDL's disk driver wrote does not begin as the soundtrack does"

# "l": 30 seconds on, at once.
read -r t0 p0 < <(last_position)
xdotool key --window "$window" l 2>/dev/null
sleep 1
read -r t1 p1 < <(last_position)
moved=$(awk -v p="$((p1 - p0))" -v b=$bytes_per_second 'BEGIN { printf "%.2f", p / b }')
echo "l moved the music $moved s in $(((t1 - t0) / 1000000)) ms"
awk -v m="$moved" -v t="$((t1 - t0))" 'BEGIN { exit !(m >= 29.9 && m <= 30 + t / 1e9 + 0.2) }' ||
  fail "l moved the music $moved seconds"

# "s", in the clips (five pictures a second from whole seconds on): the frame saved
# was presented between the key and the file, at a position whose clip picture
# --at draws from the middle of its fifth of a second.
[ "$p1" -gt $((25 * bytes_per_second)) ] && [ "$p1" -lt $((70 * bytes_per_second)) ] ||
  fail "the music is at $p1, not in the clips"
n0=$(wc -l <"$work/positions")
xdotool key --window "$window" s 2>/dev/null
for _ in $(seq 50); do [ -s "$work/run/dream.tga" ] && break; sleep 0.1; done
[ -s "$work/run/dream.tga" ] || fail "s wrote no dream.tga"
sleep 0.2
size=$(stat -c %s "$work/run/dream.tga")
[ "$size" = 614418 ] || fail "dream.tga has $size bytes, expected 614418"
fifths=$(tail -n +"$n0" "$work/positions" | awk -v b=$bytes_per_second '{ print int($2 * 5 / b) }' | sort -un)
convert "$work/run/dream.tga" -crop 640x304+0+16 +repage "$work/saved.png"
match=""
for f in $fifths; do
  at=$(awk -v f="$f" 'BEGIN { printf "%.1f", f / 5 + 0.1 }')
  (cd "$work/run" && "$native/bin/quorvelle-render" --at "$at" "$work/at.tga") >/dev/null 2>&1 ||
    fail "quorvelle-render --at $at failed"
  convert "$work/at.tga" -crop 640x304+0+16 +repage "$work/at.png"
  [ "$(compare -metric AE "$work/saved.png" "$work/at.png" null: 2>&1)" = 0 ] && { match=$at; break; }
done
[ -n "$match" ] || fail "dream.tga is none of the Linux frames at the positions presented ($(echo $fifths))"
echo "dream.tga: the Linux frame at $match s"

xdotool key --window "$window" Escape 2>/dev/null
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "quorvelle.exe ended with code $code"

# Wine's own sound path: SDL's default Windows driver (WASAPI) on Wine's PulseAudio
# driver, into the private server's null sink, whose monitor is recorded from
# before the player starts.
pulse_start
unset SDL_AUDIODRIVER
parec -d quorvelle.monitor --raw --rate=44100 --channels=2 --format=s16le >"$work/sink.raw" &
parec_pid=$!
trap 'kill $parec_pid 2>/dev/null; pulse_stop; WINEPREFIX=$work/wine wineserver -k 2>/dev/null; scratch_end' EXIT
player_start wine quorvelle.exe -w
for _ in $(seq 100); do
  xdotool search --name "Select mode" >/dev/null 2>&1 && break
  kill -0 "$app_pid" 2>/dev/null || fail "quorvelle.exe ended before its chooser opened"
  sleep 0.2
done
# This time "Fullscreen mode": the window covers the desktop.
xdotool mousemove 150 10 click 1
player_wait_show
window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1)
[ -n "$window" ] || fail "no show window"
geometry=$(xdotool getwindowgeometry "$window" | grep Geometry)
case "$geometry" in *1024x768*) ;; *) fail "the full-screen window is not the desktop's size: $geometry" ;; esac
sleep 1
pactl list sink-inputs | grep -q 'application.name = "quorvelle"' || fail "no sound stream of quorvelle on the server"
music_keeps_time "music through Wine's PulseAudio driver"
kill $parec_pid
# A twentieth of a second of the soundtrack is in the recording byte for byte.
# Wine's driver may let the stream run dry while it starts (on the first run of a
# fresh Wine prefix it did, half a second in), so the stretch is looked for at
# five places from half a second in: silence put between two stretches leaves the
# others whole, a change to the bytes themselves (volume, resampling, format)
# leaves none.
hex() { od -An -v -tx1 | tr -d ' \n'; }
hex <"$work/sink.raw" >"$work/sink.hex"
played=0
for tenths in 5 6 7 8 9; do
  stretch=$(tail -c +45 "$work/linux.wav" | head -c $((bytes_per_second * tenths / 10 + bytes_per_second / 20)) |
    tail -c $((bytes_per_second / 20)) | hex)
  grep -qF "$stretch" "$work/sink.hex" && { played=1; break; }
done
[ $played = 1 ] || fail "the null sink did not play the soundtrack's bytes"
xdotool key --window "$window" Escape 2>/dev/null
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "quorvelle.exe ended with code $code"
echo "player test under Wine passed"
