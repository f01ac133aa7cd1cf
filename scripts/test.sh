#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (a private Xvfb serves the
# tests that need a display); then builds the optimised Release tree that
# users run and runs every test on it too, since some faults show only there.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time and the machine's load (one-minute average) as it
# began and ended, printed at the end, failed or not, so that a slow run
# shows where it went and how busy the machine was.
TIMES=()
SUITES=()
stage() {
  local name=$1 start load_before
  shift
  local status=0
  start=$(date +%s)
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  SUITES=()
  "$@" || status=$?
  TIMES+=("$(printf '%-34s %6ds   load %6s -> %s%s' "$name" $(($(date +%s) - start)) \
    "$load_before" "$(cut -d' ' -f1 /proc/loadavg)" "$([ $status = 0 ] || echo '   FAILED')")")
  TIMES+=("${SUITES[@]}")
  return $status
}
print_times() {
  [ ${#TIMES[@]} -gt 0 ] || return 0
  echo "Time per stage (seconds; processors: $(nproc)):"
  printf '  %s\n' "${TIMES[@]}"
}
trap print_times EXIT

stage "install" bash scripts/install-deps.sh

# Every source in the house style before anything is built.
stage "format" bash scripts/format.sh

BUILD=${BUILD_DIR:-build-test}
RELEASE=${RELEASE_BUILD_DIR:-build-release}
JOBS=${JOBS:-$(nproc)}
# Both builds fail on any warning, so that none creeps in unnoticed; they
# build the benchmarks too (without running them), which are held to the
# same.
# The sanitizer tree also runs each test program whole, all its tests in one
# process, so that a test leaning on what an earlier one left behind (and
# any leak that adds up over many) is caught; the Release tree runs them
# test by test only, which keeps the run's time down.
stage "sanitizer build: configure" cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DOSTREL_SANITIZE=ON -DOSTREL_TESTS=ON -DOSTREL_WERROR=ON -DOSTREL_BENCH=ON -DOSTREL_WHOLE_TESTS=ON
stage "sanitizer build" cmake --build "$BUILD" -j "$JOBS"
stage "Release build: configure" cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DOSTREL_TESTS=ON -DOSTREL_WERROR=ON -DOSTREL_BENCH=ON
stage "Release build" cmake --build "$RELEASE" -j "$JOBS"

XDIR=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$XDIR/display" >"$XDIR/log" 2>&1 &
XPID=$!
trap 'kill $XPID 2>/dev/null || true; rm -rf "$XDIR"; print_times' EXIT
for _ in $(seq 100); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$XDIR/display")

# Every test of a tree, all suites at once; then each suite's (label's)
# time, the sum of its tests' times, since they run side by side.
run_tests() {
  local tree=$1 status=0
  (cd "$tree" && ctest --output-on-failure -j "$JOBS" --timeout 600 \
    --output-junit Testing/times.xml) || status=$?
  if (cd "$tree" && ctest --show-only=json-v1 >Testing/tests.json); then
    mapfile -t SUITES < <(python3 scripts/suite_times.py "$tree/Testing/tests.json" \
      "$tree/Testing/times.xml")
  fi
  return $status
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
stage "sanitizer tests" run_tests "$BUILD"
echo "Release build:"
stage "Release tests" run_tests "$RELEASE"

# The tree and its tests built with clang, and every fuzz target a few
# seconds on its seeds.
stage "clang build and fuzz targets" env FUZZ_SKIP_DEPS=1 FUZZ_JOBS="$JOBS" bash scripts/fuzz.sh \
  "${FUZZ_SECONDS:-3}"
