#!/usr/bin/env bash
# Runs the web edition's tests (tests/web/, Node's test runner): the WebAssembly
# tools against the native ones under Node, and the site and the one-file edition
# in Debian's chromium, headless, driven by playwright-core; with --firefox, the
# one-file edition in Debian's firefox-esr, headless, over WebDriver BiDi.
# Installs what they need (chromium or firefox-esr from Debian, playwright-core
# and ws from npm) when missing. Run after scripts/web.sh.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/web-test.sh [--help] [--firefox] [node --test arguments...]
  --firefox  instead, the one-file edition in Debian's firefox-esr, headless
             (tests/web/firefox-check.mjs; installs firefox-esr and pulseaudio)
Environment:
  QUORVELLE_WEB_BUILD  web build folder (default <repo>/build-web)
  QUORVELLE_BUILD      native build (default <repo>/build)
USAGE
}
firefox=0
case ${1:-} in
  -h|--help) usage; exit 0 ;;
  --firefox) firefox=1; shift ;;
esac

here=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=packages.sh
. "$here/scripts/packages.sh"
packages=("${web_test_packages[@]}")
[ "$firefox" = 1 ] && packages=(firefox-esr pulseaudio "${node_packages[@]}")
"$here/scripts/install-packages.sh" web-test "${packages[@]}"
major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$major" -lt 20 ]; then
  echo "web-test: playwright-core needs Node.js 20 or later; this is $(node --version)" >&2
  exit 1
fi

cd "$here/tests/web"
if [ ! -d node_modules/playwright-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# Firefox's run is not part of ./test: over WebDriver BiDi this ESR at times
# stops answering once the show plays (see tests/web/firefox.mjs).
[ "$firefox" = 1 ] && exec node --test "$@" ./firefox-check.mjs
exec node --test "$@" ./*.test.mjs
