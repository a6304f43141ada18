# A private PulseAudio server for tests: its own runtime folder and socket under
# $work, one null sink "quorvelle" (no hardware), no system service and no
# autospawn. Source after tests/lib/xvfb.sh and scratch_start; stop it with
# pulse_stop (scratch_end does not know it).

# Starts the server, waits until it answers, and points the clients of this
# shell (pactl, parec, SDL's pulseaudio driver) at it; sets pulse_pid. The
# server runs at the test's own priority, or with "desktop" as a desktop runs it:
# a raised priority for its main thread and realtime scheduling for the sink's
# thread, where the machine grants them (the server goes on without them where
# it does not; scheduling_of "$pulse_pid" says what it got). PULSE_LOG_LEVEL sets how much
# it logs to $work/pulse/server.log.
# Usage: pulse_start [desktop]
pulse_start() {
  local dir="$work/pulse" priority="--realtime=no --high-priority=no"
  [ "${1:-}" = desktop ] && priority="--realtime=yes --high-priority=yes"
  mkdir -p "$dir/runtime" "$dir/home"
  cat >"$dir/server.pa" <<EOF
load-module module-null-sink sink_name=quorvelle rate=44100 channels=2 format=s16le
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
set-default-sink quorvelle
EOF
  echo "autospawn = no" >"$dir/client.conf"
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
    pulseaudio -n -F "$dir/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    $priority --log-target=stderr --log-level="${PULSE_LOG_LEVEL:-notice}" --log-time=1 \
    >"$dir/server.log" 2>&1 &
  pulse_pid=$!
  export PULSE_SERVER="unix:$dir/native" PULSE_CLIENTCONFIG="$dir/client.conf"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  cat "$dir/server.log"
  fail "the private PulseAudio server did not start"
}

pulse_stop() {
  [ -n "${pulse_pid:-}" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  pulse_pid=""
}

# Prints the scheduling of each thread of process PID (its name, then "nice N"
# or "realtime (POLICY PRIORITY)"), e.g. "pulseaudio: nice -11; null-sink:
# realtime (RR 5)". Usage: scheduling_of PID
scheduling_of() {
  ps -L -o cls=,rtprio=,ni=,comm= -p "$1" | awk '
    { what = ($1 == "TS" || $1 == "B" || $1 == "IDL") ? "nice " $3 : "realtime (" $1 " " $2 ")"
      line = line (line == "" ? "" : "; ") $4 ": " what }
    END { print line }'
}
