#!/usr/bin/env bash
# Builds and runs the test suite under sanitizers:
#   build-asan: every test with AddressSanitizer and UndefinedBehaviorSanitizer
#               (leaks included), the player tests in the show the normal build made;
#   build-tsan: the music layer's tests (the sound callback thread) with ThreadSanitizer.
# Run after scripts/setup.sh (./test calls it after the normal suite).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: scripts/sanitize.sh [--asan-only | --tsan-only] [--help]
Environment:
  QUORVELLE_ASAN_BUILD  ASan/UBSan build directory (default <repo>/build-asan)
  QUORVELLE_TSAN_BUILD  TSan build directory (default <repo>/build-tsan)
  QUORVELLE_BUILD       normal build whose show/ the player tests use (default <repo>/build)
Exits non-zero when a build fails, a test fails or a sanitizer reports.
USAGE
}

here=$(cd "$(dirname "$0")/.." && pwd)
asan=1
tsan=1
for arg in "$@"; do
  case $arg in
    --asan-only) tsan=0 ;;
    --tsan-only) asan=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "sanitize: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done
asan_dir=${QUORVELLE_ASAN_BUILD:-$here/build-asan}
tsan_dir=${QUORVELLE_TSAN_BUILD:-$here/build-tsan}
normal_dir=${QUORVELLE_BUILD:-$here/build}
jobs=$(nproc 2>/dev/null || echo 2)

configure() {  # dir sanitizers
  if [ ! -f "$1/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVELLE_SANITIZE="$2" \
      -DQUORVELLE_BUILD_BENCH=OFF -DQUORVELLE_MAKE_SHOW=OFF >/dev/null
  fi
}

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

if [ $asan = 1 ]; then
  echo "sanitize: AddressSanitizer + UndefinedBehaviorSanitizer build in $asan_dir"
  configure "$asan_dir" address,undefined
  cmake --build "$asan_dir" -j "$jobs"
  # The player tests look for the default show beside the binaries; use the normal build's.
  if [ -d "$normal_dir/show" ] && [ ! -e "$asan_dir/show" ]; then ln -s "$normal_dir/show" "$asan_dir/show"; fi
  echo "sanitize: running the test suite under ASan + UBSan"
  # The end-to-end sync measurement times the player against the sound server; a
  # sanitized player runs several times slower, so it is measured in the normal build only.
  (cd "$asan_dir" && ctest --output-on-failure -j "$jobs" -E '^sync_end_to_end$')
fi

if [ $tsan = 1 ]; then
  echo "sanitize: ThreadSanitizer build of the music tests in $tsan_dir"
  configure "$tsan_dir" thread
  cmake --build "$tsan_dir" -j "$jobs" --target test_music
  echo "sanitize: running the music tests under TSan"
  # ThreadSanitizer slows the program several times over, so the tests that hold the
  # byte clock to wall-clock rates (they run in the two other builds) are left out here;
  # every other test still drives the sound thread against the main one.
  timing='SoundLayer.PositionRunsAtTheByteClock:SoundLayer.PositionIsSmoothBetweenCallbacks'
  timing+=':MusicClockTest.PlaysAndSeeksAStream'
  "$tsan_dir/bin/test_music" --gtest_filter="-$timing" ||
    { echo "sanitize: music tests failed under ThreadSanitizer" >&2; exit 1; }
fi
echo "sanitize: all clean"
