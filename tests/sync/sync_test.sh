#!/usr/bin/env bash
# The end-to-end sync measurement works on the player: a short run of
# scripts/sync-measure.sh finds the picture changes of the recording and their
# sounds, and the picture follows the sound within generous bounds (a loaded
# 2-core machine jitters; the tight figures come from long runs of the script).
# Exit 77 (skipped) when a needed program is missing.
# Usage: sync_test.sh <sync-measure.sh> <bin directory>
set -u
script=${1:?usage: sync_test.sh <sync-measure.sh> <bin directory>}
bin=${2:?usage: sync_test.sh <sync-measure.sh> <bin directory>}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$script" --seconds 12 --grab-fps 120 --bin "$bin" --show "$bin/../show" >"$out" 2>&1
code=$?
[ "$code" = 77 ] && { cat "$out"; exit 77; }
tail -25 "$out"
[ "$code" = 0 ] || { echo "FAIL: the measurement failed"; exit 1; }
summary=$(grep '^summary ' "$out") || { echo "FAIL: no summary"; exit 1; }
read -r _ _ changes _ median _ p95 _ <<<"$summary"
# 12 s of clips at five frames a second: dozens of changes, most of them found.
awk -v n="$changes" -v m="$median" 'BEGIN {
  if (n < 20) { print "FAIL: only " n " picture changes found"; exit 1 }
  if (m < -100 || m > 100) { print "FAIL: the median offset " m " ms is not within 100 ms"; exit 1 }
  print "sync test passed: " n " changes, median offset " m " ms"
}'
