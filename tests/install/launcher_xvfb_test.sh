#!/usr/bin/env bash
# The installed launcher as a user starts it: quorvelle-show -w from a folder of its own
# in a real X server, with a fresh HOME. The show must run (chooser, then the 640x480
# window), s must save "dream.tga" into ~/.local/share/quorvelle beside the links to the
# installed show, nothing may land in the folder it was started from, and Esc ends it
# with exit code 0. Then a damaged soundtrack put in place of its link: the player's
# failure status (255) must come through the launcher. Exit 77 (skipped) when Xvfb or
# xdotool is missing.
# Usage: launcher_xvfb_test.sh PREFIX
set -u
prefix=${1:?usage: launcher_xvfb_test.sh PREFIX}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_start
fail() { echo "FAIL: $*"; echo "--- launcher output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

xvfb_start 1280x1024
mkdir "$work/home" "$work/elsewhere"
(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME= exec "$prefix/bin/quorvelle-show" -w) >"$work/out" 2>&1 &
app_pid=$!

# The chooser, then a click on "Windowed mode".
title="paRoxa 2000->quorvelle"
for _ in $(seq 60); do
  xdotool search --name "Select mode" >/dev/null 2>&1 && break
  sleep 0.15
done
xdotool search --name "Select mode" >/dev/null 2>&1 || fail "no chooser window"
choose_windowed_mode "$title"

data=$work/home/.local/share/quorvelle
for f in stash.pak zu-bopp.mp3; do
  [ "$(readlink "$data/$f")" = "$(cd "$prefix/share/quorvelle/show" && pwd -P)/$f" ] || fail "$data/$f is not a link to the installed show"
done
sleep 3
kill -0 "$app_pid" 2>/dev/null || fail "the show ended early"
xdotool key s
for _ in $(seq 50); do [ -f "$data/dream.tga" ] && break; sleep 0.1; done
[ "$(stat -c %s "$data/dream.tga" 2>/dev/null)" = 614418 ] || fail "s did not save a 614418-byte dream.tga in $data"

xdotool key Escape
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 0 ] || fail "the show ended with code $code"

# A damaged soundtrack in place of its link (a real file is the user's and is kept):
# the sound-failure line, and its status passed on.
rm "$data/zu-bopp.mp3"
printf 'not a sound' >"$data/zu-bopp.mp3"
(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME= exec "$prefix/bin/quorvelle-show" -w) >"$work/out" 2>&1 &
app_pid=$!
for _ in $(seq 60); do
  xdotool search --name "Select mode" >/dev/null 2>&1 && break
  sleep 0.15
done
xdotool mousemove 450 10 click 1 2>/dev/null
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid"; code=$?; app_pid=""
[ "$code" = 255 ] || fail "a damaged soundtrack ended the launcher with code $code, expected 255"
grep -q "^BASS Error([0-9]*): Can't play the file" "$work/out" || fail "no sound-failure line"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the launcher wrote into the folder it was started from: $(ls -A "$work/elsewhere")"
echo "launcher test passed"
