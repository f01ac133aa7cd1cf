#!/usr/bin/env bash
# Installs what is missing, builds the browser and starts it on $DISPLAY.
# Arguments are passed to the browser (for example: -url http://host/).
# Without a display it starts a private X server, loads the page, writes a
# screenshot of the browser window to a file and prints the file's name.
set -euo pipefail
CALLER_DIR=$PWD
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TESTS=OFF -DOSTREL_WERROR=ON
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}" --target ostrel
BROWSER="$BUILD/shell/ostrel"
# The installation the build laid out: pictures, home and help pages, default files.
export OSTREL_HOME=${OSTREL_HOME:-$(cd "$BUILD" && pwd)/share}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$BROWSER" "$@"
fi

XDIR=$(mktemp -d)
XPID=
BPID=
cleanup() {
  [ -n "$BPID" ] && kill "$BPID" 2>/dev/null || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$XDIR"
}
trap cleanup EXIT
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$XDIR/display" >"$XDIR/xvfb.log" 2>&1 &
XPID=$!
for _ in $(seq 100); do [ -s "$XDIR/display" ] && break; sleep 0.1; done
if [ ! -s "$XDIR/display" ]; then
  echo "No display, and the private X server did not start:" >&2
  cat "$XDIR/xvfb.log" >&2
  exit 1
fi
export DISPLAY=:$(cat "$XDIR/display")
echo "No display: running the browser on a private X server ($DISPLAY)."

"$BROWSER" "$@" >"$XDIR/browser.log" 2>&1 &
BPID=$!

# The browser window once it is mapped; the whole screen if none shows.
WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --class Ostrel 2>/dev/null | head -n 1 || true)
TARGET=${WINDOW:-root}
# The page is loaded once the picture stops changing (at most 20 s).
previous=
for _ in $(seq 40); do
  kill -0 "$BPID" 2>/dev/null || break
  current=$(import -window "$TARGET" rgb:- 2>/dev/null | md5sum || true)
  [ "$current" = "$previous" ] && break
  previous=$current
  sleep 0.5
done
if ! kill -0 "$BPID" 2>/dev/null; then
  echo "The browser ended early:" >&2
  cat "$XDIR/browser.log" >&2
  exit 1
fi

SHOT="$CALLER_DIR/ostrel-$(date +%Y%m%d-%H%M%S).png"
import -window "$TARGET" "$SHOT"
echo "Screenshot of the browser window: $SHOT"
