#!/usr/bin/env bash
# Builds the web edition into build-web/site/: index.html, page.js, the sound
# output's sound.js and sound-worklet.js, the player's quorvelle.js and
# quorvelle.wasm, and the default show's "stash.pak" and "zu-bopp.mp3", taken from
# the native build's show/ (built first if missing); then the one-file edition
# build-web/quorvelle.html, all of that in one page that plays from disk.
# Installs the Debian packages it needs (only those missing), as setup.sh does;
# the third-party libraries come from scripts/source-deps.sh web. Serve the folder with
# any static web server, for example: python3 -m http.server -d build-web/site
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/web.sh [--help]
Builds the web edition of the show into build-web/site/, and its one-file
edition build-web/quorvelle.html.
Environment:
  QUORVELLE_WEB_BUILD  web build folder (default <repo>/build-web)
  QUORVELLE_BUILD      native build whose show/ the site takes (default <repo>/build)
  QUORVELLE_WEB_CACHE  cache of the WebAssembly libraries (default ~/.cache/quorvelle-web)
USAGE
}
for arg in "$@"; do
  case $arg in
    -h|--help) usage; exit 0 ;;
    *) echo "web: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

here=$(cd "$(dirname "$0")/.." && pwd)
web_dir=${QUORVELLE_WEB_BUILD:-$here/build-web}
native_dir=${QUORVELLE_BUILD:-$here/build}
jobs=$(nproc 2>/dev/null || echo 2)

# shellcheck source=packages.sh
. "$here/scripts/packages.sh"
"$here/scripts/install-packages.sh" web "${web_packages[@]}"

# The show the site serves, from the native build.
show=$native_dir/show
if [ ! -f "$show/stash.pak" ] || [ ! -f "$show/zu-bopp.mp3" ]; then
  echo "web: no show in $show; building the native edition first"
  QUORVELLE_BUILD=$native_dir "$here/scripts/setup.sh" Release
fi

# Debian's emcc, em++ and emar start "python3" from PATH; where that is a version
# manager's shim (pyenv), every call first runs the shim's shell scripts, some
# half a second of CPU a call, and a build makes hundreds of calls (each of
# CMake's checks is one). Debian's own Python is the one its Emscripten is built for.
[ ! -x /usr/bin/python3 ] || export EMSDK_PYTHON=/usr/bin/python3

deps=$("$here/scripts/source-deps.sh" web)

# Emscripten's JavaScript tools need Debian's node modules; its try-run programs
# need Node without the fetch API.
export NODE_PATH=/usr/share/nodejs
export EMCC_SKIP_SANITY_CHECK=1
if [ ! -f "$web_dir/CMakeCache.txt" ] || ! grep -qxF "QUORVELLE_WEB_DEPS:PATH=$deps" "$web_dir/CMakeCache.txt"; then
  emcmake cmake -S "$here" -B "$web_dir" -DCMAKE_BUILD_TYPE=Release -DQUORVELLE_WEB_DEPS="$deps" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" >/dev/null
fi
cmake --build "$web_dir" -j "$jobs"

site=$web_dir/site
cp "$show/stash.pak" "$show/zu-bopp.mp3" "$site/"
echo "web: the site is in $site:"
(cd "$site" && ls -l index.html page.js sound.js sound-worklet.js quorvelle.js quorvelle.wasm stash.pak zu-bopp.mp3 |
  awk '{printf "  %10d  %s\n", $5, $9}')
echo "web: serve it with any static server, for example: python3 -m http.server -d $site"
# The one-file edition, which plays when opened from disk.
node "$here/tools/quorvelle-web/bundle.mjs" "$site" "$web_dir/quorvelle.html"
