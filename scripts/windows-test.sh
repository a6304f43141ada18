#!/usr/bin/env bash
# Runs the Windows edition's tests (tests/windows/): its files as they ship
# (imports, resources, zip), and its programs under Debian's Wine in Xvfb beside
# the Linux build's. Installs what they need (wine64, Xvfb, xdotool, ImageMagick,
# PulseAudio) when missing; makes the Wine prefix once, in ~/.cache/quorvelle-wine.
# Run after scripts/windows.sh.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/windows-test.sh [--help] [TEST...]
Runs tests/windows/*_test.sh (or the ones named, such as player_wine).
Environment:
  QUORVELLE_WINDOWS_BUILD  Windows build folder (default <repo>/build-windows)
  QUORVELLE_BUILD          native build (default <repo>/build)
  QUORVELLE_WINE_CACHE     the Wine prefix's cache (default ~/.cache/quorvelle-wine)
USAGE
}
case ${1:-} in
  -h|--help) usage; exit 0 ;;
esac

here=$(cd "$(dirname "$0")/.." && pwd)
win_dir=${QUORVELLE_WINDOWS_BUILD:-$here/build-windows}
native_dir=${QUORVELLE_BUILD:-$here/build}
# shellcheck source=packages.sh
. "$here/scripts/packages.sh"
"$here/scripts/install-packages.sh" windows-test "${windows_test_packages[@]}"

# The prefix first, so that its one-time cost shows apart from the tests'.
. "$here/tests/lib/wine.sh"
start=$(date +%s)
wine_prefix_cache >/dev/null
echo "windows-test: Wine prefix ready ($(($(date +%s) - start)) s)"

tests=("$@")
if [ ${#tests[@]} = 0 ]; then
  for t in "$here"/tests/windows/*_test.sh; do tests+=("$(basename "$t" _test.sh)"); done
fi
failed=()
for t in "${tests[@]}"; do
  script=$here/tests/windows/${t}_test.sh
  [ -f "$script" ] || { echo "windows-test: no test $t" >&2; exit 2; }
  case $t in
    imports) args=("$win_dir/quorvelle-windows" "$win_dir/quorvelle-windows.zip") ;;
    *) args=("$win_dir/quorvelle-windows" "$native_dir") ;;
  esac
  start=$(date +%s)
  set +e
  "$script" "${args[@]}"
  code=$?
  set -e
  case $code in
    0) echo "windows-test: $t passed ($(($(date +%s) - start)) s)" ;;
    77) echo "windows-test: $t skipped" ;;
    *) echo "windows-test: $t FAILED ($(($(date +%s) - start)) s)"; failed+=("$t") ;;
  esac
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "windows-test: failed: ${failed[*]}" >&2
  exit 1
fi
