#!/usr/bin/env bash
# Soak run of the player: starts its own Xvfb, runs the show windowed (-w) in a copy
# of the show directory with SDL's dummy audio, and for a while types random key
# commands (seeks , . k l, restarts r, screenshots s) while sampling the player's
# resident memory from /proc. Passes when the player never dies, its memory does not
# grow after warm-up, nothing reports a sanitizer error, Esc ends it with code 0,
# and its position log (QUORVELLE_POSITION_LOG) shows every seek and restart typed.
# With --faults (root: it mounts a tmpfs) the show plays through a private PulseAudio
# server from a folder on a small tmpfs, and the faults the show survives are each
# tried once along the way: the sound server killed and restarted (at a quarter of
# the time), its sink unloaded and another loaded (at half), s on a full disk (at
# three quarters); the run then ends with SIGTERM (status 143) instead of Esc.
# Exit 77 (skipped) when the player, the show files, Xvfb or xdotool are missing (a
# missing player or show fails under QUORVELLE_SHOW_REQUIRED=1, see tests/lib/xvfb.sh).
set -u

usage() {
  cat <<'USAGE'
usage: soak_test.sh [--seconds N] [--no-rss] [--faults] <quorvelle> <show directory>
  --seconds N  length of the key storm (default $QUORVELLE_SOAK_SECONDS or 120);
               longer runs: e.g. --seconds 1800
  --no-rss     skip the memory-growth check (sanitizer builds, whose quarantine holds
               freed memory; their leak checker runs at exit instead)
  --faults     the sound server restarted, its sink swapped and s on a full disk
               during the run, SIGTERM at the end (needs root, pulseaudio, pactl)
Memory samples go to <work>/rss (seconds, kB) and are summarised at the end.
USAGE
}

seconds=${QUORVELLE_SOAK_SECONDS:-120}
check_rss=1
faults=0
while [ $# -gt 0 ]; do
  case $1 in
    --faults) faults=1; shift ;;
    --seconds) seconds=${2:?--seconds needs a value}; shift 2 ;;
    --no-rss) check_rss=0; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "soak: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { usage >&2; exit 2; }
player=$1 show=$2
case $seconds in ''|*[!0-9]*) echo "soak: --seconds takes whole seconds" >&2; exit 2 ;; esac
[ "$seconds" -ge 60 ] || { echo "soak: run at least 60 seconds (warm-up is 20)" >&2; exit 2; }
. "$(dirname "$0")/../lib/xvfb.sh"
require_player_and_show "$player" "$show"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done

# Sanitizer builds: the player keeps its long-lived objects until it ends, by design.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/../.." && pwd)/scripts/lsan.supp:print_suppressions=0}

scratch_start
fail() {
  echo "FAIL: $*" >&2
  if grep -qE "ERROR: [A-Za-z]+Sanitizer|runtime error:" "$work/out" 2>/dev/null; then
    echo "--- sanitizer report:" >&2
    grep -m1 -A40 -E "ERROR: [A-Za-z]+Sanitizer|runtime error:" "$work/out" >&2
  else
    echo "--- player output (tail):" >&2
    tail -25 "$work/out" >&2 2>/dev/null
  fi
  exit 1
}

show_folder "$show"
xvfb_start 1024x768
if [ $faults = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "skip: --faults mounts a tmpfs, which needs root"; exit 77; }
  for tool in pulseaudio pactl; do
    command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
  done
  . "$(dirname "$0")/../lib/pulse.sh"
  disk=$work/disk
  mkdir "$disk"
  mount -t tmpfs -o size=8m tmpfs "$disk" || fail "cannot mount a tmpfs"
  mv "$work/run" "$disk/run"
  ln -s "$disk/run" "$work/run"
  finish_faults() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    app_pid=""
    pulse_stop
    umount "$disk" 2>/dev/null
    scratch_end
  }
  trap finish_faults EXIT
  pulse_start
  export SDL_AUDIODRIVER=pulseaudio
fi
faults_tried=0 faults_survived=0
streams_on() { pactl list short sink-inputs 2>/dev/null | awk '{print $2}' | while read -r i; do pactl list short sinks | awk -v i="$i" '$1 == i {print $2}'; done; }
# Waits up to 3 s for the player's stream on sink $1.
stream_back() {
  for _ in $(seq 30); do [ "$(streams_on)" = "$1" ] && return 0; sleep 0.1; done
  return 1
}
fault() {  # what, then whether it was survived
  faults_tried=$((faults_tried + 1))
  if kill -0 "$app_pid" 2>/dev/null && "${@:2}"; then
    faults_survived=$((faults_survived + 1))
    echo "soak: at $((SECONDS - start))s: $1: survived"
  else
    fail "at $((SECONDS - start))s: $1: not survived"
  fi
}
restart_server() {
  kill -KILL "$pulse_pid"; wait "$pulse_pid" 2>/dev/null
  sleep 0.5
  pulse_start
  stream_back quorvelle
}
swap_sink() {
  local module
  module=$(pactl list short modules | awk '$2 == "module-null-sink" {print $1; exit}')
  pactl unload-module "$module"
  pactl load-module module-null-sink sink_name=another rate=44100 channels=2 format=s16le >/dev/null
  pactl set-default-sink another
  stream_back another
}
full_disk_shot() {
  local before lines
  before=$(md5sum <"$disk/run/dream.tga" 2>/dev/null)
  lines=$(grep -c "cannot save dream.tga" "$work/out")
  dd if=/dev/zero of="$disk/filler" bs=64k 2>/dev/null
  xdotool key s
  for _ in $(seq 30); do [ "$(grep -c "cannot save dream.tga" "$work/out")" -gt "$lines" ] && break; sleep 0.1; done
  local ok=1
  [ "$(grep -c "cannot save dream.tga" "$work/out")" -gt "$lines" ] || ok=0
  [ "$(md5sum <"$disk/run/dream.tga" 2>/dev/null)" = "$before" ] || ok=0
  rm -f "$disk/filler"
  [ $ok = 1 ]
}

title="paRoxa 2000->quorvelle"
player_start "$player" -w

# The chooser takes the preselected window mode after about 5.5 s; keys typed before
# the show window opens are thrown away (and Esc would end the program), so wait.
window=""
for _ in $(seq 200); do
  window=$(xdotool search --name "^${title}\$" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the player ended before its window opened"
  sleep 0.1
done
[ -n "$window" ] || fail "no show window after 20 s"
xdotool windowfocus "$window" 2>/dev/null
# The window opens before the show's pictures and soundtrack are loaded; keys typed
# then pile up and are all taken in the first passes, before any sound is heard, so
# their effect cannot be told apart. Type once the show logs its first frames.
for _ in $(seq 300); do
  [ -s "$work/positions" ] && break
  kill -0 "$app_pid" 2>/dev/null || fail "the player ended before its first frame"
  sleep 0.1
done
[ -s "$work/positions" ] || fail "no frame logged 30 s after the show window opened"
echo "soak: show window up; typing random keys for ${seconds}s"

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status" 2>/dev/null; }
fds() { ls "/proc/$app_pid/fd" 2>/dev/null | wc -l; }
start=$SECONDS
position=0     # our estimate of the music time; kept well before the show's end at 206 s
last=$SECONDS
keys=0 shots=0 next_sample=0 next_report=30
while [ $((SECONDS - start)) -lt "$seconds" ]; do
  kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid"; fail "the player died (code $?) after $((SECONDS - start))s"; }
  now=$((SECONDS - start))
  if [ "$now" -ge "$next_sample" ]; then
    echo "$now $(rss) $(fds) $(cat "$work/positions" 2>/dev/null | wc -l)" >>"$work/rss"
    next_sample=$((now + 2))
  fi
  if [ "$now" -ge "$next_report" ]; then
    echo "soak: ${now}s, $keys keys, rss $(rss) kB"
    next_report=$((now + 30))
  fi
  if [ $faults = 1 ]; then
    case $faults_tried in
      0) [ "$now" -ge $((seconds / 4)) ] && fault "the sound server killed and restarted" restart_server ;;
      1) [ "$now" -ge $((seconds / 2)) ] && fault "the sink unloaded, another loaded" swap_sink ;;
      2) [ "$now" -ge $((seconds * 3 / 4)) ] && fault "s on a full disk" full_disk_shot ;;
    esac
  fi
  position=$((position + SECONDS - last))
  last=$SECONDS
  # Pick a command the estimate allows; restart when the show nears its end.
  key=""
  case $((RANDOM % 12)) in
    0|1) [ $position -ge 5 ] && key=comma && position=$((position - 5)) ;;
    2|3) [ $position -lt 120 ] && key=period && position=$((position + 5)) ;;
    4|5) [ $position -ge 30 ] && key=k && position=$((position - 30)) ;;
    6|7) [ $position -lt 100 ] && key=l && position=$((position + 30)) ;;
    8|9) key=r && position=0 ;;
    10) key=s && shots=$((shots + 1)) ;;
    11) ;;  # a pause
  esac
  [ $position -ge 140 ] && key=r && position=0
  if [ -n "$key" ]; then
    # The frames logged so far: the key's effect shows in the lines after these.
    echo "$(cat "$work/positions" 2>/dev/null | wc -l) $key" >>"$work/keys"
    xdotool key "$key" 2>/dev/null
    keys=$((keys + 1))
  fi
  sleep 0.$((2 + RANDOM % 7))
done
echo "$((SECONDS - start)) $(rss) $(fds) $(cat "$work/positions" 2>/dev/null | wc -l)" >>"$work/rss"
echo "soak: $keys keys typed, $shots screenshots asked"

# Esc ends the show; the player must leave with code 0 (with --faults: SIGTERM, 143).
expected=0
if [ $faults = 1 ]; then
  kill -TERM "$app_pid"
  expected=143
else
  xdotool key Escape 2>/dev/null
fi
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the player did not end within 15 s of Esc"; fi
wait "$app_pid"
code=$?
app_pid=""
if [ $faults = 1 ]; then
  faults_tried=$((faults_tried + 1))
  [ "$code" = 143 ] && grep -q "^quorvelle: stopped by SIGTERM" "$work/out" && faults_survived=$((faults_survived + 1))
  echo "soak: faults tried $faults_tried, survived $faults_survived (SIGTERM ended the run: status $code)"
  [ "$(pactl list short sink-inputs | grep -c .)" = 0 ] || fail "the player's stream is left on the sound server"
fi
if grep -qE "ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|SUMMARY: .*Sanitizer" "$work/out"; then
  fail "a sanitizer reported"
fi
[ "$code" = $expected ] || fail "exit code $code at the end, expected $expected"
[ $shots -eq 0 ] || [ -f "$work/run/dream.tga" ] || fail "s wrote no dream.tga"

# The keys arrived: after each seek the position log jumps by the seek (beyond the
# time that passed between the two frames), after each restart it drops to the
# start. A key's jump is looked for between the last frame logged before it and a
# little after the next key. Seeks the player refuses (before the start) and
# restarts from near the start are not checked.
python3 - "$work/positions" "$work/keys" <<'PY' || fail "keys did not reach the player (see above)"
import sys
frames = [tuple(map(int, line.split())) for line in open(sys.argv[1]) if len(line.split()) == 2]
keys = [line.split() for line in open(sys.argv[2])] if len(sys.argv) > 2 else []
rate = 176400  # bytes of music a second
jumps = {"comma": -5, "period": 5, "k": -30, "l": 30}
slack = 30  # frames past the next key's moment
checked, missing = 0, []
for i, (count, key) in enumerate(keys):
    if key not in jumps and key != "r":
        continue
    first = max(int(count) - 1, 0)
    if first >= len(frames):
        continue
    last = min((int(keys[i + 1][0]) if i + 1 < len(keys) else len(frames)) + slack, len(frames) - 1)
    before = frames[first][1]
    if key == "r":
        if before < 2 * rate:
            continue
        found = any(frames[j][1] < rate // 2 for j in range(first + 1, last + 1))
    else:
        want = jumps[key] * rate
        if before + want < rate:
            continue  # before the start: refused
        found = False
        for j in range(first, last):
            (t0, p0), (t1, p1) = frames[j], frames[j + 1]
            if abs((p1 - p0) - (t1 - t0) * rate / 1e9 - want) < rate / 2:
                found = True
                break
    checked += 1
    if not found:
        missing.append(f"{key} after frame {count} (position {before / rate:.2f} s)")
print(f"soak: {checked} seeks and restarts checked against the position log, {len(missing)} without their jump")
for m in missing[:10]:
    print("  no jump: " + m)
sys.exit(1 if missing or checked < 10 else 0)
PY

# Memory: the peak of the first 20 s after warm-up against the peak of the last 20 s.
# The screenshot buffer and the sound layer's buffers come and go; allow 4 MB of noise.
# Open file descriptors and passes of the main loop (frames presented, lines of the
# position log): after the first minute and at the end. Descriptors must not grow.
read -r m1 r1 f1 n1 <<<"$(awk '$1 >= 60 {print; exit}' "$work/rss")"
read -r m2 r2 f2 n2 <<<"$(tail -1 "$work/rss")"
if [ -n "${m1:-}" ] && [ "$m2" -gt "$m1" ]; then
  echo "soak: after ${m1}s: rss ${r1} kB, ${f1} open descriptors; at ${m2}s: rss ${r2} kB, ${f2} open descriptors;" \
    "$(awk -v a="$n1" -v b="$n2" -v s=$((m2 - m1)) 'BEGIN {printf "%.1f", (b - a) / s}') passes a second between"
  # One more is a screenshot's file caught while it is written.
  [ "$f2" -le $((f1 + 1)) ] || fail "open file descriptors grew from $f1 to $f2"
fi

if [ $check_rss = 1 ]; then
  early=$(awk '$1 >= 20 && $1 < 40 && $2 > m {m = $2} END {print m + 0}' "$work/rss")
  late=$(awk -v t=$((seconds - 20)) '$1 >= t && $2 > m {m = $2} END {print m + 0}' "$work/rss")
  echo "soak: resident memory ${early} kB after warm-up, ${late} kB at the end"
  [ "$early" -gt 0 ] || fail "no memory samples"
  [ "$late" -le $((early + 4096)) ] || fail "resident memory grew from ${early} kB to ${late} kB"
fi
echo "soak: passed"
