#!/usr/bin/env bash
# Measures end to end how well the player's picture follows its sound: runs the
# player in a window of a private Xvfb with its sound on a private PulseAudio
# server (one null sink), the soundtrack replaced by a click track whose every
# click names its music position, and records the window and the sink's monitor
# with one ffmpeg process (x11grab and pulse, both stamped with the wall clock).
# The pictures the show presents at each music position come from
# quorvelle-render. Prints, for every picture change, its offset from the moment
# the sound at the same music position was heard (positive: picture late), every
# gap in the sound, every present held longer than two refresh periods, and a
# summary line (see tests/sync/sync_measure.cpp); before them, lines naming how
# the sound server's, the player's and the recorder's threads are scheduled
# ("server", "player", "recorder"), the load average at the start and the end of
# the recording ("load start", "load end"), and the pages the player and its
# stream thread waited for the disk for ("faults"). The sound server runs as a
# desktop runs it: raised priority, and realtime where the machine allows.
#
# --stimulus measures the calibration stimulus instead of the player: a window
# that changes colour when its own sound stream says each click is heard, so the
# true offset of every change is known; what remains is the method's own error.
#
# Usage: scripts/sync-measure.sh [--seconds N] [--latency-ms MS] [--stimulus]
#          [--grab-fps N] [--bin DIR] [--show DIR] [--keep DIR]
#   --seconds N      seconds recorded (default 40)
#   --latency-ms MS  the buffer the player's stream asks the server for (PULSE_LATENCY_MSEC)
#   --grab-fps N     screen grabs a second (default 250)
#   --bin, --show    the built programs and the default show (build/bin, build/show)
#   --keep DIR       keep the recording and the analysis in DIR
# Exit 77 when a needed program is missing; 1 when the measurement fails.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=40 latency="" stimulus=0 grab_fps=250 bin="$here/build/bin" show="$here/build/show" keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --latency-ms) latency=$2; shift 2 ;;
    --stimulus) stimulus=1; shift ;;
    --grab-fps) grab_fps=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --show) show=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "sync-measure.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" 2>/dev/null && pwd) || { echo "skip: no program folder"; exit 77; }
. "$here/tests/lib/xvfb.sh"
skip_unless_ready "$bin/quorvelle" "$show" Xvfb xdotool pulseaudio pactl ffmpeg
[ -x "$bin/sync_measure" ] || { echo "skip: $bin/sync_measure is not built"; exit 77; }
. "$here/tests/lib/pulse.sh"
scratch_start
record_pid=""
finish() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  pulse_stop
  if [ -n "$keep" ]; then mkdir -p "$keep" && cp -r "$work"/*.crc "$work"/*.txt "$work"/*.log "$work"/out "$work"/pulse/server.log "$keep"/ 2>/dev/null; fi
  scratch_end
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out" ] && { echo "--- program output (tail):"; tail -20 "$work/out"; } >&2
  [ -f "$work/ffmpeg.log" ] && { echo "--- recorder (tail):"; tail -5 "$work/ffmpeg.log"; } >&2
  exit 1
}

# The show folder: the default archive and the click track as the soundtrack.
mkdir "$work/run"
ln -s "$(cd "$show" && pwd)/stash.pak" "$work/run/stash.pak"
"$bin/sync_measure" track "$work/run/zu-bopp.mp3" 240 || fail "no click track"

xvfb_start 1024x768
# The sound server as a desktop runs it (raised priority, realtime sink thread
# where the machine allows): its own stalls are not the player's gaps.
pulse_start desktop
echo "server $(scheduling_of "$pulse_pid")"
echo "load start $(cut -d' ' -f1 /proc/loadavg)"

# The recorder: the 640x480 window at (x, y) and the monitor, stamped alike.
# Stream 0 of video.crc is the show area below the read-out, stream 1 the read-out.
record() {
  ffmpeg -hide_banner -loglevel warning -nostdin -y \
    -thread_queue_size 4096 -f x11grab -framerate "$grab_fps" -video_size 640x480 -draw_mouse 0 \
    -i "$DISPLAY+$1,$2" \
    -thread_queue_size 4096 -f pulse -sample_rate 44100 -channels 2 -fragment_size 352 \
    -i quorvelle.monitor -copyts \
    -filter_complex "[0:v]split[a][b];[a]crop=640:440:0:40,format=rgb24[show];[b]crop=640:16:0:0,format=rgb24[readout]" \
    -map "[show]" -map "[readout]" -fps_mode passthrough -enc_time_base -1 -c:v rawvideo \
    -f framecrc "$work/video.crc" \
    -map 1:a -c:a pcm_s16le -f s16le "$work/audio.raw" \
    -map 1:a -c:a pcm_s16le -f framecrc "$work/audio.crc" 2>"$work/ffmpeg.log" &
  record_pid=$!
}
stop_recording() {
  kill -INT "$record_pid" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$record_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$record_pid" 2>/dev/null; record_pid=""
}

if [ "$stimulus" = 1 ]; then
  (cd "$work/run" && exec "$bin/sync_measure" stimulus "$seconds" "$work/table.rgb" "$work/truth.txt") \
    >"$work/out" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do
    xdotool search --name "^quorvelle sync stimulus\$" >/dev/null 2>&1 && break; sleep 0.1
  done
  record 0 0
  wait "$app_pid"; code=$?; app_pid=""
  [ "$code" = 0 ] || fail "the stimulus ended with code $code"
  stop_recording
  ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgb24 -video_size 640x440 -framerate 10 \
    -i "$work/table.rgb" -f framecrc "$work/table.crc" || fail "no table of the stimulus's pictures"
  "$bin/sync_measure" analyze "$work/video.crc" "$work/audio.raw" "$work/audio.crc" "$work/table.crc" \
    0 10 16.667 "$work/truth.txt" >"$work/analysis.txt" || { cat "$work/analysis.txt"; fail "no analysis"; }
  cat "$work/analysis.txt"
  exit 0
fi

# The pictures the show holds from each 0.2 s step of music on, 24 to 78 s: the
# stretch of plain clip scenes (five frames a second; 2 ms into each step, clear
# of the step's own rounding). The player is kept inside it by its seek keys.
table_from=24 table_to=78
(cd "$work/run" && "$bin/quorvelle-render" --frames "$work/table" --from "$table_from.002" \
  --to "$table_to" --fps 5 >/dev/null) || fail "quorvelle-render made no table"
ffmpeg -hide_banner -loglevel error -framerate 5 -i "$work/table/frame_%06d.tga" \
  -vf "crop=640:440:0:40,format=rgb24" -f framecrc "$work/table.crc" || fail "no table crc"
rm -rf "$work/table"

[ -n "$latency" ] && export PULSE_LATENCY_MSEC=$latency
export SDL_AUDIODRIVER=pulseaudio
player_start "$bin/quorvelle" -w
choose_windowed_mode "paRoxa 2000->quorvelle"
player_wait_show
unset PULSE_LATENCY_MSEC
eval "$(xdotool getwindowgeometry --shell "$window")"
record "$X" "$Y"
sleep 1
echo "player $(scheduling_of "$app_pid")"
echo "recorder $(scheduling_of "$record_pid")"
# 30 s on (to about 31 s of music), then 30 s back whenever the music nears 74 s.
xdotool key l
# Seconds by the wall clock: counting the sleeps would run long on a loaded
# machine and let the music drift out of the stretch between seeks.
started=$SECONDS elapsed=0 next_seek=42
while [ "$elapsed" -lt "$seconds" ]; do
  sleep 1
  elapsed=$((SECONDS - started))
  kill -0 "$app_pid" 2>/dev/null || fail "the player ended early"
  if [ "$elapsed" -ge "$next_seek" ]; then xdotool key k; next_seek=$((next_seek + 30)); fi
done
stop_recording
echo "load end $(cut -d' ' -f1 /proc/loadavg)"
# Pages the player had to wait for the disk for (a stream thread that waits is
# a gap however high its priority): the whole program's and the stream thread's.
stream_faults=0
for task in /proc/"$app_pid"/task/*; do
  [ "$(cat "$task/comm" 2>/dev/null)" = threaded-ml ] && stream_faults=$(awk '{print $12}' "$task/stat")
done
echo "faults player $(awk '{print $12}' /proc/"$app_pid"/stat) stream $stream_faults"
xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "the player ended with code $code"
"$bin/sync_measure" analyze "$work/video.crc" "$work/audio.raw" "$work/audio.crc" "$work/table.crc" \
  "$table_from" 5 16.667 >"$work/analysis.txt" || { cat "$work/analysis.txt"; fail "no analysis"; }
cat "$work/analysis.txt"
