#!/usr/bin/env bash
# Soak run of the player: starts its own Xvfb, runs the show windowed (-w) in a copy
# of the show directory with SDL's dummy audio, and for a while types random key
# commands (seeks , . k l, restarts r, screenshots s) while sampling the player's
# resident memory from /proc. Passes when the player never dies, its memory does not
# grow after warm-up, nothing reports a sanitizer error, and Esc ends it with code 0.
# Exit 77 (skipped) when the player, the show files, Xvfb or xdotool are missing.
set -u

usage() {
  cat <<'USAGE'
usage: soak_test.sh [--seconds N] [--no-rss] <quorvelle> <show directory>
  --seconds N  length of the key storm (default $QUORVELLE_SOAK_SECONDS or 120);
               longer runs: e.g. --seconds 1800
  --no-rss     skip the memory-growth check (sanitizer builds, whose quarantine holds
               freed memory; their leak checker runs at exit instead)
Memory samples go to <work>/rss (seconds, kB) and are summarised at the end.
USAGE
}

seconds=${QUORVELLE_SOAK_SECONDS:-120}
check_rss=1
while [ $# -gt 0 ]; do
  case $1 in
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
[ -x "$player" ] || { echo "skip: the player $player is not built"; exit 77; }
for f in stash.pak zu-bopp.mp3; do
  [ -f "$show/$f" ] || { echo "skip: $show/$f is not built"; exit 77; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done

# Sanitizer builds: the player keeps its long-lived objects until it ends, by design.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")/../.." && pwd)/scripts/lsan.supp:print_suppressions=0}

. "$(dirname "$0")/../lib/xvfb.sh"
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
    echo "$now $(rss) $(fds) $(wc -l <"$work/positions" 2>/dev/null || echo 0)" >>"$work/rss"
    next_sample=$((now + 2))
  fi
  if [ "$now" -ge "$next_report" ]; then
    echo "soak: ${now}s, $keys keys, rss $(rss) kB"
    next_report=$((now + 30))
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
    xdotool key "$key" 2>/dev/null
    keys=$((keys + 1))
  fi
  sleep 0.$((2 + RANDOM % 7))
done
echo "$((SECONDS - start)) $(rss) $(fds) $(wc -l <"$work/positions" 2>/dev/null || echo 0)" >>"$work/rss"
echo "soak: $keys keys typed, $shots screenshots asked"

# Esc ends the show; the player must leave with code 0.
xdotool key Escape 2>/dev/null
for _ in $(seq 150); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app_pid" 2>/dev/null; then fail "the player did not end within 15 s of Esc"; fi
wait "$app_pid"
code=$?
app_pid=""
if grep -qE "ERROR: (Address|Leak|Thread)Sanitizer|runtime error:|SUMMARY: .*Sanitizer" "$work/out"; then
  fail "a sanitizer reported"
fi
[ "$code" = 0 ] || fail "exit code $code after Esc, expected 0"
[ $shots -eq 0 ] || [ -f "$work/run/dream.tga" ] || fail "s wrote no dream.tga"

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
