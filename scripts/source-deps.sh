#!/usr/bin/env bash
# Builds the third-party libraries of one edition of the show (web, windows,
# portable, ...) from Debian's own source packages, into a cache outside the
# clone, and prints the folder that holds them (include/ and lib/).
#
#   scripts/source-deps.sh TARGET                 build (once) and print the prefix
#   scripts/source-deps.sh --unpack PKG[=VER] DIR fetch one source package and unpack it into DIR
#
# Sources come from `apt-get source`, with a deb-src list derived from this
# machine's own apt sources in a private apt state folder (the system's apt
# configuration is left as it is), at the versions of the installed -dev
# packages when the archive still has them. apt checks every file against the
# signed index. Nothing else is downloaded. The fetched source packages are kept
# in one folder for every target (~/.cache/quorvelle-sources), the built
# libraries in one folder per target (~/.cache/quorvelle-TARGET/deps-KEY, with
# TARGET's versions in ~/.cache/quorvelle-TARGET/versions).
#
# The cache key is the target's recipe file, its compiler and the source
# versions: a change of any of them builds afresh (and then drops the older
# build), anything else reuses the built libraries.
#
# Adding a target: write scripts/deps/TARGET.sh (sourced by this script) that
# defines
#   deps_sources=(SRCPKG:DEVPKG ...)  the source packages, each with the installed
#                                     -dev package whose version to build (an empty
#                                     DEVPKG, or one not installed, means the
#                                     archive's newest)
#   deps_tools                        the Debian packages the recipe needs (an array;
#                                     installed by the caller's script, listed here
#                                     for the error message)
#   deps_toolchain()                  prints what identifies the compiler (key)
#   deps_build()                      builds from $work/SRCPKG (unpacked, Debian's
#                                     patches applied) into $prefix/include and
#                                     $prefix/lib, which exist
# and may use: step LOG COMMAND... (runs quietly, shows the log's end when it
# fails), $jobs (parallel jobs, 2 at most), $work, $prefix, $target.
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/source-deps.sh TARGET
       scripts/source-deps.sh --unpack SRCPKG[=VERSION] DIR
Builds the third-party libraries of an edition (TARGET: a recipe in scripts/deps/,
such as web or windows) from Debian source packages, once, and prints the folder
holding them (include/, lib/). --unpack fetches one source package (the installed
-dev package's version, else the newest) and unpacks it into DIR.
Environment:
  QUORVELLE_<TARGET>_CACHE  the target's cache (default ~/.cache/quorvelle-<target>)
  QUORVELLE_SOURCE_CACHE    fetched source packages (default ~/.cache/quorvelle-sources)
USAGE
}

here=$(cd "$(dirname "$0")" && pwd)
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}
sources_dir=${QUORVELLE_SOURCE_CACHE:-$cache_root/quorvelle-sources}
# Two cores are shared by everything on the build machine.
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 2 ] || jobs=2
log_name=source-deps

die() { echo "$log_name: $*" >&2; exit 1; }

# ---- private apt state --------------------------------------------------------------
apt_dir=$sources_dir/apt
apt_opts=(
  -o "Dir::Etc::sourcelist=$apt_dir/sources.list"
  -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
  -o "Dir::State::lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)

# The machine's deb lines and deb822 stanzas, as deb-src.
write_source_list() {
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  rm -f "$apt_dir/sources.list.d/"*.sources
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
}

# Reads the source index once per run; the lock keeps two runs (two targets built
# side by side) from writing the shared apt state and source folders at once.
apt_updated=0
apt_update() {
  [ $apt_updated = 0 ] || return 0
  mkdir -p "$sources_dir"
  exec 8>"$sources_dir/.lock"
  flock 8
  write_source_list
  echo "$log_name: reading Debian's source index (private apt state in $apt_dir)" >&2
  apt-get "${apt_opts[@]}" -qq update >&2
  apt_updated=1
}

# The version to build: the installed -dev package's source version if the
# archive has it, else the archive's newest.
source_version() {  # source-package [dev-package]
  local installed="" listed
  [ -z "${2:-}" ] || installed=$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)
  listed=$(apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' || true)
  if [ -n "$installed" ] && grep -qxF "$installed" <<<"$listed"; then
    echo "$installed"
  else
    sort -V <<<"$listed" | tail -n 1
  fi
}

# Every file the .dsc lists is present with its SHA-256 (an upstream .asc may be missing).
verify_source() {  # dsc
  local dir sum size file
  dir=$(dirname "$1")
  while read -r sum size file; do
    [ -n "$file" ] || continue
    if [ ! -f "$dir/$file" ]; then
      case $file in *.asc) continue ;; esac
      return 1
    fi
    [ "$(sha256sum "$dir/$file" | cut -d' ' -f1)" = "$sum" ] || return 1
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$1")
}

# Fetches one source package with apt-get (kept for later runs) and unpacks it,
# Debian's patches applied, into DIR. An upstream signature (.asc) that the
# mirror lacks is the one file allowed to be missing; dpkg-source then unpacks
# without looking for it.
fetch_source() {  # name=version dir
  local name=${1%%=*} version=${1#*=}
  local dir=$sources_dir/$name-$version
  mkdir -p "$dir"
  local dsc
  dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ] || ! verify_source "$dsc"; then
    apt_update
    echo "$log_name: apt-get source $name=$version" >&2
    (cd "$dir" && apt-get "${apt_opts[@]}" -qq source --download-only "$name=$version") \
      >"$dir/apt.log" 2>&1 || true
    dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1 || true)
    [ -n "$dsc" ] && verify_source "$dsc" || {
      cat "$dir/apt.log" >&2
      die "$name=$version: the source package did not arrive whole"
    }
  fi
  rm -rf "$2"
  dpkg-source --no-check -x "$dsc" "$2" >/dev/null
}

# Runs a build step quietly, showing its log when it fails.
step() {  # log command...
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "$log_name: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# ---- --unpack ---------------------------------------------------------------------
if [ "${1:-}" = --unpack ]; then
  [ $# = 3 ] || { usage >&2; exit 2; }
  name=${2%%=*}
  version=""
  [ "$name" = "$2" ] || version=${2#*=}
  if [ -z "$version" ]; then
    apt_update
    version=$(source_version "$name" "$(apt-cache "${apt_opts[@]}" showsrc "$name" 2>/dev/null |
      sed -n 's/^Binary: //p' | tr ', ' '\n\n' | grep -- '-dev$' | head -n 1 || true)")
    [ -n "$version" ] || die "no source package '$name' in the apt sources"
  fi
  fetch_source "$name=$version" "$3"
  echo "$3"
  exit 0
fi

case ${1:-} in
  -h|--help) usage; exit 0 ;;
  ""|-*) usage >&2; exit 2 ;;
esac
[ $# = 1 ] || { usage >&2; exit 2; }
target=$1
recipe=$here/deps/$target.sh
[ -f "$recipe" ] || die "no recipe for '$target' (scripts/deps/$target.sh)"
log_name=$target-deps
deps_tools=()
# shellcheck source=/dev/null
. "$recipe"
var=QUORVELLE_$(tr 'a-z-' 'A-Z_' <<<"$target")_CACHE
cache=${!var:-$cache_root/quorvelle-$target}
mkdir -p "$cache"

# ---- the cache key -------------------------------------------------------------------
toolchain=$(deps_toolchain 2>/dev/null || true)
[ -n "$toolchain" ] || die "the compiler is missing (needs: ${deps_tools[*]})"
key_of() {
  { sha256sum "$recipe" | cut -d' ' -f1; echo "$toolchain"; printf '%s\n' "$@"; } | sha256sum | cut -c1-16
}
# Whether the installed -dev packages still have the versions of the last build.
matches_installed() {  # versions...
  local i=0 entry dev installed v
  for v in "$@"; do
    entry=${deps_sources[$i]}
    dev=${entry#*:}
    installed=""
    [ -z "$dev" ] || [ "$dev" = "$entry" ] || installed=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
    [ -z "$installed" ] || [ "$installed" = "${v#*=}" ] || return 1
    i=$((i + 1))
  done
}
versions=()
[ ! -f "$cache/versions" ] || mapfile -t versions <"$cache/versions"
if [ ${#versions[@]} = ${#deps_sources[@]} ]; then
  prefix=$cache/deps-$(key_of "${versions[@]}")
  if [ -f "$prefix/.complete" ] && matches_installed "${versions[@]}"; then
    echo "$prefix"
    exit 0
  fi
fi

exec 9>"$cache/.lock"
flock 9
apt_update
versions=()
for entry in "${deps_sources[@]}"; do
  name=${entry%%:*}
  dev=${entry#*:}
  [ "$dev" != "$entry" ] || dev=""
  version=$(source_version "$name" "$dev")
  [ -n "$version" ] || die "no source package '$name' in the apt sources"
  versions+=("$name=$version")
done
printf '%s\n' "${versions[@]}" >"$cache/versions"
prefix=$cache/deps-$(key_of "${versions[@]}")
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

work=$prefix.work
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/include" "$prefix/lib"
for v in "${versions[@]}"; do fetch_source "$v" "$work/${v%%=*}"; done
# The source index is no longer needed: let other runs have it.
[ $apt_updated = 0 ] || exec 8>&-

start=$(date +%s)
echo "$log_name: building ${versions[*]} into $prefix" >&2
trap 'kill $(jobs -p) 2>/dev/null || true' EXIT
deps_build
printf '%s\n' "${versions[@]}" >"$prefix/versions"
touch "$prefix/.complete"
rm -rf "$work"
# Earlier builds of other recipes or versions are no longer used.
for old in "$cache"/deps-*; do
  [ "$old" = "$prefix" ] || rm -rf "$old"
done
echo "$log_name: done in $(($(date +%s) - start)) s" >&2
echo "$prefix"
