# Pieces shared by the fault tests: source after tests/lib/xvfb.sh (and pulse.sh
# where the test plays through the private sound server).

# Starts the player windowed in $work/run (player_start), clicks "Windowed mode"
# once the chooser is up, and waits until the show presents frames.
# Usage: player_show PLAYER [SWITCH...]
player_show() {
  player_start "$@"
  for _ in $(seq 100); do
    xdotool search --name "Select mode" >/dev/null 2>&1 && break
    kill -0 "$app_pid" 2>/dev/null || fail "the player ended before its chooser"
    sleep 0.1
  done
  choose_windowed_mode "paRoxa 2000->quorvelle"
  player_wait_show
}

# Waits up to SECONDS for the player to end; sets code to its exit status (128 +
# n for a death by signal n, as the shell reports it) and clears app_pid.
# Usage: player_end SECONDS
player_end() {
  for _ in $(seq $(($1 * 10))); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the player did not end within $1 s"
  wait "$app_pid"
  code=$?
  app_pid=""
}

# The last music position the player logged, in bytes.
last_position() { tail -1 "$work/positions" | cut -d' ' -f2; }
