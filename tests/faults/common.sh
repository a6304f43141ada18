# Pieces shared by the fault tests: source after tests/lib/xvfb.sh (and pulse.sh
# where the test plays through the private sound server).

# Fails the test, showing the player's last lines.
fail() { echo "FAIL: $*"; echo "--- output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

# Makes the scratch folder with the show's files in $work/run (show_folder). On
# exit it stops the recorder whose pid the test keeps in record_pid, the private
# sound server (where pulse.sh is sourced), runs the test's own fault_cleanup if
# it defines one, then stops the player and Xvfb and removes the folder.
# Usage: fault_start SHOWDIR
fault_start() {
  scratch_start
  record_pid=""
  trap fault_finish EXIT
  show_folder "$1"
}
fault_finish() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  declare -F pulse_stop >/dev/null && pulse_stop
  declare -F fault_cleanup >/dev/null && fault_cleanup
  scratch_end
}

# Starts Xvfb and the private sound server, and sends the player's sound to it.
play_through_pulse() {
  xvfb_start 1024x768
  pulse_start
  export SDL_AUDIODRIVER=pulseaudio
}

# How many streams play on the private sound server.
streams() { pactl list short sink-inputs 2>/dev/null | grep -c .; }

# Starts the player windowed in $work/run (player_start), clicks "Windowed mode"
# once the chooser is up, and waits until the show presents frames.
# Usage: player_show PLAYER [SWITCH...]
player_show() {
  player_start "$@"
  chooser_wait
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
