#!/usr/bin/env bash
# The installed launcher as a user starts it: quorvelle-show from a folder of its own
# in a real X server, with a fresh HOME.
# 1. quorvelle-show -zz -w: the switches reach the player ("Errornous parameter
#    '-zz'" printed, and the chooser's countdown takes the window mode -w preselected,
#    where the default would be full screen). The show runs in ~/.local/share/quorvelle
#    beside links to the installed show, s saves "dream.tga" there, nothing lands in
#    the folder it was started from, and Esc ends it with exit code 0. Then a damaged
#    soundtrack put in place of its link: the player's failure status (255) must
#    come through the launcher.
# 2. With XDG_DATA_HOME set, the show runs in $XDG_DATA_HOME/quorvelle, and a real
#    "stash.pak" put there in place of the link is kept and played: one that lacks the
#    show's pictures ends the player with the missing-asset line and exit code -1.
# Exit 77 (skipped) when Xvfb or xdotool is missing.
# Usage: launcher_xvfb_test.sh PREFIX
set -u
prefix=${1:?usage: launcher_xvfb_test.sh PREFIX}
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../lib/xvfb.sh"
scratch_start
fail() { echo "FAIL: $*"; echo "--- launcher output (tail):"; tail -20 "$work/out" 2>/dev/null; exit 1; }

title="paRoxa 2000->quorvelle"
installed=$(cd "$prefix/share/quorvelle/show" && pwd -P)
xvfb_start 1280x1024

# 1. Switches passed on; the countdown takes the preselected window by itself.
mkdir "$work/home" "$work/elsewhere"
(cd "$work/elsewhere" && HOME=$work/home XDG_DATA_HOME= exec "$prefix/bin/quorvelle-show" -zz -w) >"$work/out" 2>&1 &
app_pid=$!
# The chooser (606x45) carries the title too before its countdown: wait for a window
# of that name and another size.
geometry=""
for _ in $(seq 300); do
  for window in $(xdotool search --name "^${title}\$" 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry "$window" 2>/dev/null | grep Geometry)
    case "$geometry" in *606x45*|"") geometry="" ;; *) break 2 ;; esac
  done
  kill -0 "$app_pid" 2>/dev/null || fail "the launcher ended before the show window opened"
  sleep 0.1
done
[ -n "$geometry" ] || fail "no show window within 30 s"
case "$geometry" in *640x480*) ;; *) fail "-w did not reach the player: the countdown took $geometry";; esac
grep -qx "Errornous parameter '-zz'" "$work/out" || fail "-zz did not reach the player"

data=$work/home/.local/share/quorvelle
for f in stash.pak zu-bopp.mp3; do
  [ "$(readlink "$data/$f")" = "$installed/$f" ] || fail "$data/$f is not a link to the installed show"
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

# 2. XDG_DATA_HOME, and a real stash.pak there: an archive of one note, no pictures.
mkdir -p "$work/home2" "$work/xdg/quorvelle"
echo "not a picture" >"$work/note.txt"
"$prefix/bin/stash" create --plain "$work/xdg/quorvelle/stash.pak" "$work/note.txt" 2>/dev/null ||
  fail "cannot make the user's own stash.pak"
(cd "$work/elsewhere" && HOME=$work/home2 XDG_DATA_HOME=$work/xdg exec "$prefix/bin/quorvelle-show" -w) >"$work/out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
  xdotool search --name "Select mode" >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool mousemove 450 10 click 1   # "Windowed mode"
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the player runs on an archive without the show's pictures"
wait "$app_pid"; code=$?; app_pid=""
grep -qE "^'[^']+'file not included exit$" "$work/out" || fail "no missing-asset line from the user's own stash.pak"
[ "$code" = 255 ] || fail "the player ended with code $code, expected 255 (-1)"
[ -f "$work/xdg/quorvelle/stash.pak" ] && [ ! -L "$work/xdg/quorvelle/stash.pak" ] ||
  fail "the launcher replaced the user's own stash.pak"
[ "$(readlink "$work/xdg/quorvelle/zu-bopp.mp3")" = "$installed/zu-bopp.mp3" ] ||
  fail "$work/xdg/quorvelle/zu-bopp.mp3 is not a link to the installed show"
[ ! -e "$work/home2/.local" ] || fail "with XDG_DATA_HOME set, the launcher still used ~/.local"
echo "launcher test passed"
