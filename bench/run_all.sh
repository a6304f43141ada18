#!/usr/bin/env bash
# Runs every benchmark once for a token time and fails when the program fails or
# any benchmark reports an error. A kernel set this CPU lacks is not an error: such
# benchmarks are listed as not run, with their reason.
# Usage: bench/run_all.sh QUORVELLE_BENCH
set -euo pipefail
bench=${1:?usage: bench/run_all.sh QUORVELLE_BENCH}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
# 0.001 s a benchmark: enough for each to run its body at least once.
"$bench" --benchmark_min_time=0.001 --benchmark_out="$json" --benchmark_out_format=json >/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
failed, lacking = [], []
for r in runs:
    if not r.get("error_occurred"):
        continue
    why = r.get("error_message", "")
    (lacking if "CPU" in why else failed).append(f'{r["name"]}: {why}')
for line in lacking:
    print(f"not run, the CPU lacks its kernels: {line}")
for line in failed:
    print(f"FAILED: {line}")
print(f"{len(runs)} benchmarks ran, {len(failed)} reported errors, {len(lacking)} not run for want of CPU features")
sys.exit(1 if failed or not runs else 0)
PY
