#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (a private Xvfb serves the
# tests that need a display); then builds the optimised Release tree that
# users run and runs every test on it too, since some faults show only there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Every source in the house style before anything is built.
bash scripts/format.sh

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
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_TESTS=ON \
  -DOSTREL_WERROR=ON -DOSTREL_BENCH=ON -DOSTREL_WHOLE_TESTS=ON
cmake --build "$BUILD" -j "$JOBS"
cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=ON -DOSTREL_WERROR=ON \
  -DOSTREL_BENCH=ON
cmake --build "$RELEASE" -j "$JOBS"

XDIR=$(mktemp -d)
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$XDIR/display" >"$XDIR/log" 2>&1 &
XPID=$!
trap 'kill $XPID 2>/dev/null || true; rm -rf "$XDIR"' EXIT
for _ in $(seq 100); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$XDIR/display")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
(cd "$BUILD" && ctest --output-on-failure -j "$JOBS" --timeout 600)
echo "Release build:"
(cd "$RELEASE" && ctest --output-on-failure -j "$JOBS" --timeout 600)

# The tree and its tests built with clang, and every fuzz target a few
# seconds on its seeds.
FUZZ_SKIP_DEPS=1 FUZZ_JOBS=$JOBS bash scripts/fuzz.sh "${FUZZ_SECONDS:-3}"
