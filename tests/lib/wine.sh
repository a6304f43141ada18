# Shared pieces of the Windows edition's tests, which run its programs under
# Debian's Wine. Source after tests/lib/xvfb.sh and call scratch_start first.
#
# The Wine prefix (a Windows installation in a folder, some 700 MB) is made once
# per Wine version by wine_prefix_cache in ~/.cache/quorvelle-wine; each test
# works in a copy of its own made of hard links (instant, and nothing is copied):
# Wine replaces the files it changes (the registry) rather than writing into
# them, so the cached prefix stays as it was made.

wine_cache_dir() {
  echo "${QUORVELLE_WINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvelle-wine}"
}

# Wine quiet, never offering to download its .NET and HTML engines (nothing but
# Debian's packages is fetched).
wine_environment() {
  export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
}

# Makes the cached prefix unless it is there; prints its folder.
wine_prefix_cache() {
  local cache version prefix
  cache=$(wine_cache_dir)
  version=$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' '_')
  prefix=$cache/prefix-$version
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -f "$prefix/.complete" ]; then
      rm -rf "$prefix"
      wine_environment
      echo "wine: making the Wine prefix $prefix (once)" >&2
      WINEPREFIX=$prefix DISPLAY="" wine wineboot --init >"$cache/wineboot.log" 2>&1
      WINEPREFIX=$prefix wineserver -w
      [ -f "$prefix/system.reg" ] || { cat "$cache/wineboot.log" >&2; exit 1; }
      touch "$prefix/.complete"
      # Prefixes of other Wine versions are no longer used.
      for old in "$cache"/prefix-*; do [ "$old" = "$prefix" ] || rm -rf "$old"; done
    fi
  ) 9>"$cache/.lock" || return 1
  echo "$prefix"
}

# The test's own prefix in $work/wine, cloned from the cache; sets WINEPREFIX and
# stops its wineserver when the test ends (with scratch_end).
wine_start() {
  local cached
  cached=$(wine_prefix_cache) || fail "the Wine prefix could not be made"
  cp -al "$cached" "$work/wine" || fail "cannot clone the Wine prefix"
  rm -f "$work/wine/.complete"
  wine_environment
  export WINEPREFIX=$work/wine
  trap 'WINEPREFIX=$work/wine wineserver -k 2>/dev/null; scratch_end' EXIT
}

# Copies the Windows edition's folder into $work/run (what the programs write
# lands there). Usage: windows_folder EDITION_DIR
windows_folder() {
  mkdir -p "$work/run"
  cp -a "$1"/. "$work/run/"
  rm -f "$work/run/dream.tga"
}
