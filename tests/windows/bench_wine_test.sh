#!/usr/bin/env bash
# quorvelle-bench.exe under Wine, briefly: the frame copy and the unpacking of the
# show's archive (which reads the native build's show from the Linux file system)
# run and report no error. The whole set is for a person to run beside the Linux
# one (see README, On Windows).
# Usage: bench_wine_test.sh EDITION_DIR NATIVE_BUILD
set -u
edition=${1:?usage: bench_wine_test.sh EDITION_DIR NATIVE_BUILD}
here=$(cd "$(dirname "$0")" && pwd)
bench=$(cd "$edition/.." 2>/dev/null && pwd)/bin/quorvelle-bench.exe
[ -f "$bench" ] || { echo "skip: $bench is not built"; exit 77; }
. "$here/../lib/xvfb.sh"
. "$here/../lib/wine.sh"
command -v wine >/dev/null || { echo "skip: wine is not installed"; exit 77; }
scratch_start
fail() { echo "FAIL: $*"; tr -d '\r' <"$work/out" 2>/dev/null | tail -20; exit 1; }
wine_start

names='BM_CopyFrame BM_UnpackEntry'
(cd "$work" && wine "$bench" --benchmark_filter="^(${names// /|})\$" --benchmark_min_time=0.01 \
  --benchmark_format=csv) >"$work/out" 2>&1 || fail "quorvelle-bench.exe failed"
for name in $names; do
  line=$(tr -d '\r' <"$work/out" | grep "^\"$name\",") || fail "$name did not run"
  case $line in *error*) fail "$name reported an error: $line" ;; esac
  echo "$line"
done
echo "bench test under Wine passed"
