#!/usr/bin/env bash
# How the whole browser's cost grows with the page: the processor and wall
# time per control on pages of 5,000, 20,000 and 40,000 text fields and per
# frame on framesets of 900 and 3,600 frames, side by side, with the ratio
# of the largest page's cost per item to the smallest's (the goal: at most
# 1.2), and the documentation page with its failing figures over the same
# page without them (the goal: at most 1.33).
#
#   bench/scaling.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is a Release tree configured with
# -DOSTREL_BENCH=ON; the script builds what it needs there. With
# OSTREL_BASELINE naming another build's ostrel, that one takes its turn in
# every run too and gets its own rows. Each figure is the median of three
# runs (seven for the documentation page), each run a program of its own.
# A form's controls past what a window holds get no widget: the 40,000
# fields show 30,000 of them.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-${BUILD_DIR:-$ROOT/build-bench}}"
JOBS="${JOBS:-3}"

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
    -DOSTREL_BENCH=ON >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$JOBS" --target ostrel shell_bigpages_bench shell_startup_bench \
  >/dev/null

DATA="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-scaling-XXXXXX")"
trap 'rm -rf "$DATA"' EXIT

echo "measuring fields and frames" >&2
OSTREL_BENCH_ALONE=1 "$BUILD_DIR/bench/shell_bigpages_bench" --benchmark_filter='^Scale' \
  --benchmark_out="$DATA/scale.json" --benchmark_out_format=json >/dev/null 2>&1 || true
echo "measuring the documentation page with and without its failing figures" >&2
"$BUILD_DIR/bench/shell_startup_bench" --benchmark_filter='^DocsNginx' \
  --benchmark_out="$DATA/docs.json" --benchmark_out_format=json >/dev/null 2>&1 || true

/usr/bin/python3 - "$DATA/scale.json" "$DATA/docs.json" <<'PY'
import json, re, sys

def counters(path, prefix):
    try:
        text = re.sub(r'(?<=[:\s])-?(nan|inf)\b', 'null', open(path).read())
        for b in json.loads(text)["benchmarks"]:
            if b["run_name"].startswith(prefix) and b.get("run_type") != "aggregate":
                return b
    except (OSError, ValueError, KeyError):
        pass
    return {}

scale = counters(sys.argv[1], "Scale")
docs = counters(sys.argv[2], "DocsNginx")
programs = [p for p in ("ostrel", "baseline") if p + "_fields5000_cpu_us_per" in scale]
if not programs:
    print("scaling.sh: the fields and frames benchmark gave no figures", file=sys.stderr)

def value(name):
    v = scale.get(name)
    return None if v is None or v < 0 else float(v)

def cell(v, fmt):
    return "-" if v is None else fmt % v

print("%-9s %-6s %10s %10s %10s %8s" % ("program", "per", "5,000", "20,000", "40,000", "ratio"))
for program in programs:
    for what in ("cpu", "wall"):
        row = [value("%s_fields%d_%s_us_per" % (program, n, what)) for n in (5000, 20000, 40000)]
        ratio = value("%s_fields_%s_ratio" % (program, what))
        print("%-9s %-6s %10s %10s %10s %8s  us per control (%s), goal <= 1.20x" %
              (program, "field", *(cell(v, "%.1f") for v in row), cell(ratio, "%.2fx"), what))
print("%-9s %-6s %10s %10s %10s %8s" % ("program", "per", "900", "3,600", "", "ratio"))
for program in programs:
    for what in ("cpu", "wall"):
        row = [value("%s_frames%d_%s_us_per" % (program, n, what)) for n in (900, 3600)]
        ratio = value("%s_frames_%s_ratio" % (program, what))
        print("%-9s %-6s %10s %10s %10s %8s  us per frame (%s), goal <= 1.20x" %
              (program, "frame", *(cell(v, "%.1f") for v in row), "", cell(ratio, "%.2fx"), what))
if "ostrel_ratio" not in docs:
    print("scaling.sh: the documentation page benchmark gave no figures%s" %
          (": " + docs["error_message"] if docs.get("error_message") else ""), file=sys.stderr)
for program in ("ostrel", "baseline"):
    ratio, cpu = docs.get(program + "_ratio"), docs.get(program + "_cpu_ratio")
    if ratio is None:
        continue
    print("%-9s failing figures over none: %.2fx wall, %.2fx cpu (goal <= 1.33x)" %
          (program, ratio, cpu if cpu is not None else float("nan")))
PY
