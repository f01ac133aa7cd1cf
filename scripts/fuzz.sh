#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS on its seed
# corpus; exits non-zero when any target finds a fault.
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]
#
# FUZZ_BUILD_DIR chooses the build directory (build-fuzz), JOBS the build
# jobs, FUZZ_JOBS how many targets run at once (1), FUZZ_RUNS an upper
# bound on each target's executions (none). What a run finds is
# kept in the build directory's findings/ folder, with the target's log.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-5}
shift || true
if [ -z "${FUZZ_SKIP_DEPS:-}" ]; then bash scripts/install-deps.sh; fi

BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-$(nproc)}
FUZZ_JOBS=${FUZZ_JOBS:-1}
FUZZ_RUNS=${FUZZ_RUNS:-}
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_FUZZ=ON \
  -DOSTREL_TESTS=ON -DOSTREL_WERROR=ON >/dev/null
# Without names every target runs, and the whole tree is built, tests
# included (so that this is also the tree's clang build, held to no
# warnings like the others; its tests are run by the gcc builds).
targets=("$@")
build=(--target "${targets[@]}")
if [ "${#targets[@]}" -eq 0 ]; then
  for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
  build=()
fi
cmake --build "$BUILD" -j "$JOBS" "${build[@]}" >"$BUILD/fuzz-build.log" 2>&1 ||
  { tail -n 40 "$BUILD/fuzz-build.log"; echo "fuzz: the build failed"; exit 1; }

# Targets that read files keep them in memory when they can.
if [ -z "${FUZZ_TMPDIR:-}" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then FUZZ_TMPDIR=/dev/shm; else FUZZ_TMPDIR=${TMPDIR:-/tmp}; fi
fi
FINDINGS=$BUILD/findings
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$FINDINGS"

# One target: its new inputs go to a scratch corpus, the tree's seeds are
# only read. Answers 0 when it ran clean.
run_one() {
  local name=$1 seeds=fuzz/corpus/${1%_fuzz} dict=fuzz/${1%_fuzz}.dict
  local args=(-max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=3
              -print_final_stats=1 -artifact_prefix="$FINDINGS/$name-")
  [ -f "$dict" ] && args+=(-dict="$dict")
  [ -n "${FUZZ_RUNS:-}" ] && args+=(-runs="$FUZZ_RUNS")
  mkdir -p "$WORK/$name"
  local corpora=("$WORK/$name")
  [ -d "$seeds" ] && corpora+=("$seeds")
  if TMPDIR=$FUZZ_TMPDIR "$BUILD/fuzz/$name" "${args[@]}" "${corpora[@]}" \
       >"$FINDINGS/$name.log" 2>&1; then
    echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$FINDINGS/$name.log" |
                   grep -o '[0-9]*$') runs, clean"
  else
    echo "$name: FOUND A FAULT (see $FINDINGS/$name.log)"
    grep -m3 -E 'ERROR|runtime error|SUMMARY' "$FINDINGS/$name.log" | sed 's/^/  /'
    return 1
  fi
}
export -f run_one
export BUILD SECONDS_EACH FINDINGS WORK FUZZ_TMPDIR FUZZ_RUNS

failed=0
printf '%s\n' "${targets[@]}" | xargs -P "$FUZZ_JOBS" -I{} bash -c 'run_one {}' >"$WORK/results" || failed=1
cat "$WORK/results"
bad=$(grep -c 'FOUND A FAULT' "$WORK/results" || true)
echo "fuzz: ${#targets[@]} targets, ${SECONDS_EACH} s each, $bad with findings"
[ "$failed" = 0 ] && [ "$bad" = 0 ]
