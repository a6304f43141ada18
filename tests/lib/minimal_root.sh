# The minimal Debian root the portable edition's test runs its programs in
# (debootstrap --variant=minbase of bookworm, with only the X11 client libraries
# a window needs), made once from this machine's own bookworm mirror and cached
# in ~/.cache/quorvelle-portable/root-bookworm-minbase. Needs root.

minimal_root_dir() {
  echo "${QUORVELLE_PORTABLE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvelle-portable}/root-bookworm-minbase"
}

# Makes the cached root unless it is there; prints its folder. The lock lets a
# run that finds it being made wait for it.
minimal_root_cache() {
  local root cache mirror
  root=$(minimal_root_dir)
  cache=$(dirname "$root")
  mkdir -p "$cache"
  (
    flock 9
    if [ ! -f "$root/.complete" ]; then
      # The mirror this machine's apt uses for bookworm (deb lines or deb822 stanzas).
      mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        awk '$1 == "deb" && / bookworm / { print ($2 ~ /^\[/ ? $3 : $2); exit }')
      [ -n "$mirror" ] || mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
        awk '/^URIs:/ { u = $2 } /^Suites:/ && / bookworm( |$)/ && u ~ /debian$/ { print u; exit }')
      [ -n "$mirror" ] || { echo "minimal root: no bookworm mirror in this machine's apt sources" >&2; exit 1; }
      echo "minimal root: debootstrap --variant=minbase bookworm from $mirror into $root" >&2
      rm -rf "$root"
      debootstrap --variant=minbase --include=libx11-6,libxext6 bookworm "$root" "$mirror" \
        >"$cache/debootstrap.log" 2>&1 ||
        { tail -20 "$cache/debootstrap.log" >&2; echo "minimal root: debootstrap failed" >&2; exit 1; }
      touch "$root/.complete"
    fi
  ) 9>"$cache/.root.lock" || return 1
  echo "$root"
}
