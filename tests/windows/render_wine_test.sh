#!/usr/bin/env bash
# quorvelle-render.exe, stash.exe and quorvelle.exe under Wine against the Linux
# build: the show is deterministic across platforms, so
#   - `--capture` of a 5-second range gives exactly the Linux bytes (video and sound);
#   - `--at` gives exactly the Linux frame;
#   - stash.exe lists the archive as the Linux stash does;
#   - quorvelle.exe in a folder without "stash.pak" prints the missing asset's
#     message and ends with exit code -1 (255 as Wine's own exit status).
# Usage: render_wine_test.sh EDITION_DIR NATIVE_BUILD
set -u
edition=${1:?usage: render_wine_test.sh EDITION_DIR NATIVE_BUILD}
native=${2:?usage: render_wine_test.sh EDITION_DIR NATIVE_BUILD}
here=$(cd "$(dirname "$0")" && pwd)
edition=$(cd "$edition" && pwd) || { echo "skip: no $edition"; exit 77; }
native=$(cd "$native" && pwd) || { echo "skip: no $native"; exit 77; }
. "$here/../lib/xvfb.sh"
. "$here/../lib/wine.sh"
skip_unless_ready "$edition/quorvelle-render.exe" "$edition" Xvfb wine
[ -x "$native/bin/quorvelle-render" ] || { echo "skip: the native quorvelle-render is not built"; exit 77; }
scratch_start
fail() { echo "FAIL: $*"; exit 1; }
wine_start
windows_folder "$edition"

# 5 seconds of the rays over a clip (rays and clip scenes of the schedule meet there).
range=(--from 77.5 --to 82.5)
(cd "$work/run" && wine quorvelle-render.exe --capture windows.y4m "${range[@]}") >"$work/wine.log" 2>&1 ||
  { cat "$work/wine.log"; fail "quorvelle-render.exe --capture failed"; }
(cd "$work/run" && "$native/bin/quorvelle-render" --capture "$work/linux.y4m" "${range[@]}") >/dev/null 2>&1 ||
  fail "the Linux quorvelle-render --capture failed"
for ext in y4m wav; do
  cmp "$work/run/windows.$ext" "$work/linux.$ext" || fail "the captured .$ext differs from Linux's"
done
echo "--capture ${range[*]}: $(stat -c %s "$work/linux.y4m") + $(stat -c %s "$work/linux.wav") bytes, as on Linux"

(cd "$work/run" && wine quorvelle-render.exe --at 50.3 at.tga) >/dev/null 2>&1 || fail "quorvelle-render.exe --at failed"
(cd "$work/run" && "$native/bin/quorvelle-render" --at 50.3 "$work/at.tga") >/dev/null 2>&1 || fail "quorvelle-render --at failed"
cmp "$work/run/at.tga" "$work/at.tga" || fail "--at 50.3 differs from Linux's"

# stash.exe prints what stash prints (Windows ends its lines with CR LF).
(cd "$work/run" && wine stash.exe list stash.pak) 2>/dev/null | tr -d '\r' >"$work/list.windows"
(cd "$work/run" && "$native/bin/stash" list stash.pak) >"$work/list.linux" 2>/dev/null
[ -s "$work/list.linux" ] && cmp -s "$work/list.windows" "$work/list.linux" ||
  fail "stash.exe list differs: $(diff "$work/list.windows" "$work/list.linux" | head -3)"

# The missing asset: the chooser runs its countdown (in an X server), then the
# loading picture is missing.
xvfb_start 800x600
rm "$work/run/stash.pak"
(cd "$work/run" && wine quorvelle.exe -w) >"$work/missing.out" 2>&1
code=$?
tr -d '\r' <"$work/missing.out" | grep -qxF "'DISC.JPG'file not included exit" ||
  { cat "$work/missing.out"; fail "no missing-asset message"; }
[ "$code" = 255 ] || fail "quorvelle.exe ended with $code, expected -1 (255)"
# The Windows exit code itself, as cmd.exe reports it.
(cd "$work/run" && wine cmd /c 'quorvelle.exe -w >nul & echo code %ERRORLEVEL%') >"$work/cmd.out" 2>/dev/null
tr -d '\r' <"$work/cmd.out" | grep -qx 'code -1' || fail "cmd.exe saw $(tr -d '\r' <"$work/cmd.out"), expected code -1"
echo "render test under Wine passed"
