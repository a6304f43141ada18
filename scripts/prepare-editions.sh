#!/usr/bin/env bash
# Makes ready, ahead of the edition scripts, what they take longest over on a
# fresh machine: every edition's Debian packages (one read of the index, one
# install), their third-party libraries (scripts/source-deps.sh web, portable,
# windows and windows-bench), the portable test's minimal Debian root and the
# Windows tests' Wine prefix, each into the cache its script looks in.
#
# ./test runs it in the background, at the lowest CPU and I/O priority, while the
# native suites build and run: the work then fills the time those suites leave
# the cores idle. Everything it makes, the edition scripts would make themselves
# if missing, so a failure here costs time only; its log names what failed.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/prepare-editions.sh [--help]
Installs the web, portable and Windows editions' packages and builds their
cached libraries, the minimal Debian root and the Wine prefix (what is missing).
Logs in $QUORVELLE_PREPARE_LOGS (default <repo>/build/prepare-editions).
Exits non-zero when any piece failed.
USAGE
}
case ${1:-} in
  -h|--help) usage; exit 0 ;;
  "") ;;
  *) echo "prepare-editions: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
esac

here=$(cd "$(dirname "$0")/.." && pwd)
logs=${QUORVELLE_PREPARE_LOGS:-$here/build/prepare-editions}
mkdir -p "$logs"

# Each piece runs as a process group of its own, so that stopping this script
# (./test ending early) stops the builds under it too. A signal that arrives
# during the package install waits for it to finish: bash runs the trap once the
# command in the foreground returns, and dpkg is never cut off halfway.
groups=()
stop() {
  local g
  for g in "${groups[@]}"; do kill -- "-$g" 2>/dev/null || true; done
  exit 143
}
trap stop INT TERM

elapsed() { echo $(($(date +%s) - $1)); }

# ---- the packages, all at once -------------------------------------------------------
# shellcheck source=packages.sh
. "$here/scripts/packages.sh"
start=$(date +%s)
mapfile -t all < <(printf '%s\n' "${web_packages[@]}" "${web_test_packages[@]}" "${portable_packages[@]}" \
  "${windows_packages[@]}" "${windows_test_packages[@]}" | sort -u)
if "$here/scripts/install-packages.sh" prepare-editions "${all[@]}" >"$logs/packages.log" 2>&1; then
  echo "prepare-editions: packages ready ($(elapsed "$start") s)"
else
  echo "prepare-editions: installing the packages failed (log: $logs/packages.log)"
  exit 1
fi

# ---- the pieces, side by side -----------------------------------------------------------
# piece NAME COMMAND...: runs COMMAND in the background, its output in NAME.log.
piece() {
  local name=$1
  shift
  setsid bash -c 'start=$(date +%s); "$@" >"$0" 2>&1 && echo "ready ($(($(date +%s) - start)) s)" >"$0.status" ||
    echo "failed ($(($(date +%s) - start)) s)" >"$0.status"' "$logs/$name.log" "$@" &
  groups+=($!)
}
libraries() {  # the CPU-heavy part, one after another (each builds with both cores)
  local target
  for target in web portable windows windows-bench; do
    echo "== $target"
    "$here/scripts/source-deps.sh" "$target" || return 1
  done
}
wine_prefix() {
  . "$here/tests/lib/wine.sh"
  wine_prefix_cache
}
minimal_root() {
  . "$here/tests/lib/minimal_root.sh"
  minimal_root_cache
}
export -f libraries wine_prefix minimal_root
export here
rm -f "$logs"/*.status
piece libraries libraries
piece wine-prefix wine_prefix
# The root needs chroot's rights; without them the portable test skips it too.
[ "$(id -u)" != 0 ] || piece minimal-root minimal_root
wait

failed=0
for status in "$logs"/*.status; do
  name=$(basename "$status" .log.status)
  echo "prepare-editions: $name $(cat "$status")$(grep -q '^failed' "$status" && echo " (log: $logs/$name.log)")"
  grep -q '^ready' "$status" || failed=1
done
exit $failed
