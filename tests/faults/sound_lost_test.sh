#!/usr/bin/env bash
# The sound output going away mid-show, for real, on a private PulseAudio server
# with a null sink; the player (under Xvfb, SDL's pulseaudio driver, its position
# log on) must survive the first two and end cleanly on the third:
#   1. the server killed (SIGKILL) and started again half a second later;
#   2. its sink unloaded, another one loaded and made the default (a device
#      unplugged, a new default);
#   3. the server killed for good.
# After 1 and 2: within 2 s a stream of the player plays on the server, on the
# sink that is there (and its sound is not silence), the player has printed one
# line saying what happened, the music went on from the position it had (no jump
# back, no jump ahead beyond the time that passed), and the picture did not stall
# (no gap of more than half a second between presented frames, or
# QUORVELLE_FAULT_MAX_GAP_MS for slower sanitizer builds). After 3: within 13 s
# one line "BASS Error(...)" and status 255. Also printed: how long the position
# held still after a new stream started (its sound is heard only after the sink's
# latency: a few ms with the 2 ms listener attached first, up to the null sink's
# 2 s when the player's stream came first).
# Exit 77 (skipped) when the player, the show, Xvfb, xdotool or PulseAudio is missing.
# Usage: sound_lost_test.sh <bin directory> <show directory>
set -u
bin=${1:?usage: sound_lost_test.sh <bin directory> <show directory>}
show=${2:?usage: sound_lost_test.sh <bin directory> <show directory>}
here=$(dirname "$0")
. "$here/../lib/xvfb.sh"
skip_unless_ready "$bin/quorvelle" "$show" Xvfb xdotool pulseaudio pactl parec
. "$here/../lib/pulse.sh"
. "$here/common.sh"
fault_start "$show"
play_through_pulse

now_ns() { date +%s%N; }
# The steady clock of the position log: the moment of its last frame.
log_now() { tail -1 "$work/positions" | cut -d' ' -f1; }
# The sink the player's stream plays on, or nothing.
player_sink() { pactl list short sink-inputs 2>/dev/null | awk 'NR == 1 {print $2}'; }
sink_name() { pactl list short sinks 2>/dev/null | awk -v i="$1" '$1 == i {print $2}'; }

# Waits up to 2 s after the fault (at ns FAULT) for the player's stream on sink
# SINK; prints how long it took in ms.
wait_stream_on() {
  local sink=$1 fault=$2
  for _ in $(seq 40); do
    local index
    index=$(player_sink)
    if [ -n "$index" ] && [ "$(sink_name "$index")" = "$sink" ]; then
      echo $(( ($(now_ns) - fault) / 1000000 ))
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# A listener on sink SINK: its monitor recorded into $work/heard.raw with 2 ms
# fragments, which also keeps the null sink's own latency near 2 ms, as a sound
# card's is (a null sink nobody reads works in blocks of up to 2 s).
listen() {
  [ -n "$record_pid" ] && kill "$record_pid" 2>/dev/null
  parec -d "$1.monitor" --raw --format=s16le --rate=44100 --channels=2 --latency-msec=2 \
    >"$work/heard.raw" 2>/dev/null &
  record_pid=$!
}

# Within 3 s the last half second heard on the sink must hold sound (the show's
# soundtrack is never silent for that long; a null sink that runs at its long
# default latency delays what it plays by up to 2 s).
check_audible() {
  local peak=0
  for _ in $(seq 12); do
    peak=$(tail -c 88200 "$work/heard.raw" | od -An -v -td2 -w2 | awk '{v = $1 < 0 ? -$1 : $1; if (v > m) m = v} END {print m + 0}')
    [ "$peak" -gt 100 ] && return 0
    sleep 0.25
  done
  fail "$2: the sound on $1 is silence (peak $peak)"
}

# Over the frames presented from ns FROM to now: the largest gap between frames in
# ms, whether the position ever went back, and how long it held still at most (a
# new stream's sound is heard only after the sink's latency; the position waits
# for it).
check_frames() {
  awk -v from="$1" -v what="$2" -v limit="${QUORVELLE_FAULT_MAX_GAP_MS:-500}" '
    $1 >= from { if (n++ && ($1 - t) / 1e6 > gap) gap = ($1 - t) / 1e6
                 if (n > 1 && $2 < p) { printf "%s: the music went back from %d to %d\n", what, p, $2; bad = 1 }
                 if (n > 1 && $2 == p) { if (!since) since = t } else { if (since && t - since > held) held = t - since; since = 0 }
                 t = $1; p = $2 }
    END { printf "%s: largest gap between frames %.0f ms; the music position held still for at most %.0f ms\n", what, gap, held / 1e6
          exit bad || gap > limit }' "$work/positions"
}

listen quorvelle
player_show "$bin/quorvelle" -w
sleep 3
[ "$(sink_name "$(player_sink)")" = quorvelle ] || fail "the player plays on no stream of the server"
check_audible quorvelle "before the faults"

# 1. The server killed and started again.
before=$(last_position)
fault=$(now_ns)
fault_log=$(log_now)
kill -KILL "$pulse_pid"
wait "$pulse_pid" 2>/dev/null
sleep 0.5
pulse_start
listen quorvelle
took=$(wait_stream_on quorvelle "$(now_ns)") || fail "no stream of the player on the restarted server within 2 s of its start"
sleep 1
after=$(last_position)
elapsed=$(( ($(log_now) - fault_log) / 1000000 ))
[ "$after" -gt "$before" ] || fail "the music went back from $before to $after"
# Bytes of music per ms: 176.4; allow the server's restart plus half a second.
[ $(( (after - before) / 176 )) -le $((elapsed + 500)) ] || fail "the music jumped ahead from $before to $after in $elapsed ms"
check_audible quorvelle "after the server's restart"
check_frames "$fault_log" "server restart" || fail "the picture stalled or the music went back"
[ "$(grep -c "^sound: the output device went away" "$work/out")" = 1 ] || fail "no line (or more than one) about the lost sound"
echo "server killed and restarted: playing again ${took} ms after the server was back, position $before -> $after over $elapsed ms"

# 2. The sink unloaded, another loaded as the new default.
module=$(pactl list short modules | awk '$2 == "module-null-sink" {print $1; exit}')
before=$(last_position)
fault_log=$(log_now)
pactl unload-module "$module"
pactl load-module module-null-sink sink_name=another rate=44100 channels=2 format=s16le >/dev/null
pactl set-default-sink another
listen another
took=$(wait_stream_on another "$(now_ns)") || fail "no stream of the player on the new sink within 2 s of its loading"
sleep 1
after=$(last_position)
[ "$after" -gt "$before" ] || fail "the music went back from $before to $after"
check_audible another "after the sink change"
check_frames "$fault_log" "sink change" || fail "the picture stalled or the music went back"
[ "$(grep -c "^sound: the output device went away" "$work/out")" = 2 ] || fail "no second line about the lost sound"
echo "sink unloaded, another loaded: playing again ${took} ms after the new sink was loaded"

# 3. The server gone for good.
fault=$(now_ns)
kill "$record_pid" 2>/dev/null
record_pid=""
kill -KILL "$pulse_pid"
wait "$pulse_pid" 2>/dev/null
pulse_pid=""
player_end 13
took=$(( ($(now_ns) - fault) / 1000000 ))
[ "$code" = 255 ] || fail "with no sound device the player ended with status $code, expected 255"
line=$(grep "^BASS Error" "$work/out")
[ "$line" = "BASS Error(3): the sound output went away and no device came back within 10 s" ] \
  || fail "with no sound device the player printed: $line"
echo "server gone: ended after $took ms with status $code: $line"
grep "^sound: " "$work/out"
echo "sound lost test passed"
