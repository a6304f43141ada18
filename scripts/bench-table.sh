#!/usr/bin/env bash
# Runs the benchmarks and prints each one as a ratio against its yardstick from
# the same run, as a Markdown table: a plain frame copy (BM_CopyFrame), zlib's
# inflate (BM_ZlibInflate; the show benchmark also libdeflate) and libjpeg-turbo's
# decode (BM_JpegDecodeFrame). A loaded machine moves the times, much less the ratios.
# Usage: scripts/bench-table.sh [-r REPETITIONS] [FILTER]   (FILTER: a benchmark regex)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${QUORVELLE_BENCH:-$here/build/bin/quorvelle-bench}
reps=5
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,6s/^# \{0,1\}//p' "$0"
  exit 0
fi
if [ "${1:-}" = "-r" ]; then reps=$2; shift 2; fi
# The figures the README quotes; the yardsticks are always run.
filter=${1:-'UnpackEntry$|UnpackShow|ClipDecode|Present/|SchedulePass|RenderFrame/|RayScene$'}
filter="BM_CopyFrame|BM_ZlibInflate|BM_JpegDecodeFrame|$filter"
if [ ! -x "$bench" ]; then
  echo "bench-table: $bench not found; build first (scripts/setup.sh)" >&2
  exit 1
fi
json=$(mktemp)
trap 'rm -f "$json"' EXIT
echo "bench-table: $reps runs of each of the benchmarks matching '$filter'" >&2
"$bench" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json >&2
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
# The medians of the repetitions; a single run (-r 1) has no aggregates, only itself.
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"} or \
         {r["run_name"]: r for r in runs if r.get("run_type") == "iteration"}
def ns(name):
    r = median[name]
    return r["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]]
# Ratio counters the benchmarks work out themselves, timing both sides in one loop.
counters = {"x_libdeflate12": "speed / libdeflate level 12", "x_zlib9": "speed / zlib level 9",
            "x_jpeg75": "time / libjpeg-turbo"}
print("| benchmark | median CPU time | against | ratio |")
print("|---|---|---|---|")
for name in median:
    if name in ("BM_CopyFrame", "BM_ZlibInflate", "BM_JpegDecodeFrame"):
        continue
    r, t = median[name], ns(name)
    shown = name.removesuffix("/manual_time")
    rows = [(what, r[c]) for c, what in counters.items() if c in r]
    if not rows:
        if name.startswith("BM_Unpack"):
            rows = [("speed / zlib inflate", ns("BM_ZlibInflate") / t)]
        elif name.startswith("BM_ClipDecode"):
            rows = [("time / libjpeg-turbo", t / ns("BM_JpegDecodeFrame"))]
        else:
            rows = [("time / frame copy", t / ns("BM_CopyFrame"))]
    extra = f" ({r['Mpixels/s']:.0f} Mpixels/s)" if "Mpixels/s" in r else ""
    for what, ratio in rows:
        print(f"| {shown} | {t / 1e3:.1f} us{extra} | {what} | {ratio:.2f} |")
PY
