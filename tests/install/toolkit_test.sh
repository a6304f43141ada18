#!/usr/bin/env bash
# The toolkit as another project meets it: the example (examples/toolkit) built against
# the installed tree twice, through find_package(quorvelle) and through pkg-config, and
# every installed header compiled together. Both builds' pictures (a rendered mesh and a
# plasma) must equal those of the same source built in this tree, and show something.
# Usage: toolkit_test.sh PREFIX LIBDIR EXAMPLE_SOURCE REFERENCE_PROGRAM CXX
set -u
usage="usage: toolkit_test.sh PREFIX LIBDIR EXAMPLE_SOURCE REFERENCE_PROGRAM CXX"
prefix=${1:?$usage} libdir=${2:?$usage} example=${3:?$usage} reference=${4:?$usage} cxx=${5:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/log" ] && tail -30 "$work/log"; exit 1; }
pictures="mesh.tga plasma.tga"

mkdir "$work/reference" "$work/cmake-out" "$work/pc-out"
"$reference" "$work/reference" >/dev/null || fail "the in-tree example failed"
for p in $pictures; do
  spread=$(convert "$work/reference/$p" -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "the example's $p is nearly flat ($spread)"
done

# find_package(quorvelle), as the example's README section shows.
cmake -S "$example" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_BUILD_TYPE=Release >"$work/log" 2>&1 || fail "configuring the example against $prefix"
cmake --build "$work/cmake" >>"$work/log" 2>&1 || fail "building the example against the CMake package"
"$work/cmake/toolkit-example" "$work/cmake-out" >>"$work/log" 2>&1 || fail "the example built through find_package failed"

# pkg-config quorvelle.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
flags=$(pkg-config --cflags --libs quorvelle) || fail "pkg-config does not find quorvelle in $PKG_CONFIG_PATH"
"$cxx" -std=c++20 -O2 "$example/main.cpp" $flags -o "$work/pc-example" >"$work/log" 2>&1 || fail "building the example through pkg-config"
"$work/pc-example" "$work/pc-out" >"$work/log" 2>&1 || fail "the example built through pkg-config failed"

for p in $pictures; do
  cmp -s "$work/reference/$p" "$work/cmake-out/$p" || fail "$p through find_package differs from the in-tree build's"
  cmp -s "$work/reference/$p" "$work/pc-out/$p" || fail "$p through pkg-config differs from the in-tree build's"
done

# Every installed header in one translation unit: none may need a header that is not installed.
(cd "$prefix/include/quorvelle" && for h in */*.h; do echo "#include \"$h\""; done) >"$work/all_headers.cpp"
"$cxx" -std=c++20 -fsyntax-only $(pkg-config --cflags quorvelle) "$work/all_headers.cpp" >"$work/log" 2>&1 ||
  fail "the installed headers do not compile on their own"
echo "toolkit test passed ($(grep -c include "$work/all_headers.cpp") headers)"
