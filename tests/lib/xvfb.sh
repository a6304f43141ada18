# Shared pieces of the end-to-end tests that run a program in a real X server.
# Source it, call scratch_start, then define fail(); sourcing alone starts nothing.

# Exits 77 (skipped) unless the player and the show's files are built and every
# tool named is installed. Usage: skip_unless_ready PLAYER SHOWDIR TOOL...
# With QUORVELLE_SHOW_REQUIRED=1 (a build that generates the show) a missing player
# or show file fails the test instead (exit 1).
skip_unless_ready() {
  require_player_and_show "$1" "$2"
  shift 2
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
  done
}

# Exits 77 (skipped), or 1 under QUORVELLE_SHOW_REQUIRED=1, unless the player and
# the show's files are there. Usage: require_player_and_show PLAYER SHOWDIR
require_player_and_show() {
  local missing=""
  [ -x "$1" ] || missing="the player $1"
  for f in stash.pak zu-bopp.mp3; do
    [ -n "$missing" ] || [ -f "$2/$f" ] || missing="$2/$f"
  done
  [ -n "$missing" ] || return 0
  if [ "${QUORVELLE_SHOW_REQUIRED:-0}" = 1 ]; then
    echo "FAIL: $missing is missing, although this build makes it" >&2
    exit 1
  fi
  echo "skip: $missing is not built"
  exit 77
}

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
# -noreset: by default the server resets whenever its last client leaves (each
# xdotool call is a client), and a client that connects during a reset can be
# cut off; on a loaded machine that is now and then the program under test.
xvfb_start() {
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(cat "$work/display") SDL_AUDIODRIVER=dummy
}

# Stops the Xvfb that xvfb_start started, so another can start.
xvfb_stop() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  rm -f "$work/display"
}

# Links the show's files into $work/run, so what the player writes (dream.tga)
# lands there and not in the build tree. Usage: show_folder SHOWDIR
show_folder() {
  mkdir "$work/run"
  for f in "$1"/*; do ln -s "$(cd "$(dirname "$f")" && pwd)/$(basename "$f")" "$work/run/"; done
  rm -f "$work/run/dream.tga"
}

# Watches the chooser's caption "TITLE : Select mode : N seconds left" until N is
# STOP or less (up to 20 s), noting each reading with the time it was made, and
# checks the countdown against the measured time, not against the polling's
# sleeps (which a loaded machine stretches): the first N read is 6 or 5, each N is
# the one before or less, and between any two readings N falls by the seconds that
# passed, give or take one and a half (whole seconds shown, and the time a reading
# takes on a loaded machine). Calls fail otherwise; prints the readings.
# Usage: watch_countdown TITLE STOP
watch_countdown() {
  local title=$1 stop=$2 name n now readings="" t0
  t0=$(date +%s%N)
  while [ $(( ($(date +%s%N) - t0) / 1000000000 )) -lt 20 ]; do
    name=$(xdotool search --name "Select mode" getwindowname 2>/dev/null | head -1)
    now=$(date +%s%N)
    case "$name" in
      "$title : Select mode : "*" seconds left")
        n=${name#"$title : Select mode : "}; n=${n% seconds left}
        readings="$readings $now:$n"
        [ "$n" -le "$stop" ] && break;;
    esac
    sleep 0.1
  done
  echo "countdown readings (ns:seconds left):$readings"
  [ -n "$readings" ] || fail "no countdown caption within 20 s"
  echo "$readings" | tr ' ' '\n' | awk -F: -v stop="$stop" '
    BEGIN { k = 0 }
    NF == 2 { t[k] = $1 / 1e9; n[k] = $2; k++ }
    END {
      if (n[0] != 6 && n[0] != 5) { print "the countdown began at " n[0]; exit 1 }
      if (n[k - 1] > stop) { print "the countdown stopped at " n[k - 1]; exit 1 }
      for (i = 0; i < k; i++)
        for (j = i + 1; j < k; j++) {
          fell = n[i] - n[j]; passed = t[j] - t[i]
          if (fell < 0 || fell > passed + 1.5 || fell < passed - 1.5) {
            printf "%d seconds left, then %d after %.2f s\n", n[i], n[j], passed; exit 1
          }
        }
    }' >"$work/countdown.why" || fail "the caption did not count down with the clock: $(cat "$work/countdown.why")"
}

# Fails unless the player ($app_pid) still runs and found an X server to show on.
player_still_up() {
  grep -q "^no video device" "$work/out" 2>/dev/null && fail "the player found no X server to show its window on"
  kill -0 "$app_pid" 2>/dev/null || fail "the player ended before its window showed"
}

# Waits (up to 20 s: a sanitized build on a loaded machine starts slowly) until the
# player's chooser is up; calls fail otherwise. Usage: chooser_wait
chooser_wait() {
  for _ in $(seq 200); do
    xdotool search --name "Select mode" >/dev/null 2>&1 && return
    player_still_up
    sleep 0.1
  done
  fail "no chooser window within 20 s"
}

# Clicks "Windowed mode" in the player's chooser, which ends the chooser at once, and
# waits for the show window titled TITLE; sets window, or calls fail. The window opens
# once the show has loaded, which a sanitized build on a loaded machine stretches to
# seconds: wait up to 30 s.
# Usage: choose_windowed_mode TITLE
choose_windowed_mode() {
  xdotool mousemove 450 10 click 1
  window=""
  for _ in $(seq 300); do
    window=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$window" ] && return
    player_still_up
    sleep 0.1
  done
  fail "no show window after the click"
}

# Starts the player in $work/run with the switches given, its output in
# $work/out and its position log (one line per frame presented) in
# $work/positions; sets app_pid. Usage: player_start PLAYER [SWITCH...]
player_start() {
  local player=$1
  shift
  rm -f "$work/positions"
  (cd "$work/run" && QUORVELLE_POSITION_LOG="$work/positions" exec "$player" "$@") >"$work/out" 2>&1 &
  app_pid=$!
}

# Waits (up to 60 s: loading is slow on a loaded machine) until the show's main
# loop has presented frames, i.e. the music plays.
player_wait_show() {
  for _ in $(seq 300); do
    [ -s "$work/positions" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "the player ended before the show started"
    sleep 0.2
  done
  fail "the show did not start within 60 s"
}

# Measures the running player over SECONDS and prints two numbers: its CPU time
# (all threads, from /proc) per second of wall time, and the frames it presented
# per second (lines of its position log). Usage: player_measure SECONDS
player_measure() {
  local t0 c0 n0 t1 c1 n1
  t0=$(date +%s%N); c0=$(awk '{print $14 + $15}' "/proc/$app_pid/stat"); n0=$(wc -l <"$work/positions")
  sleep "$1"
  t1=$(date +%s%N); c1=$(awk '{print $14 + $15}' "/proc/$app_pid/stat"); n1=$(wc -l <"$work/positions")
  awk -v c="$((c1 - c0))" -v tck="$(getconf CLK_TCK)" -v n="$((n1 - n0))" -v t="$((t1 - t0))" \
    'BEGIN { s = t / 1e9; printf "%.3f %.1f\n", c / tck / s, n / s }'
}
