#!/usr/bin/env bash
# The browser's speed and memory beside the programs it is compared with,
# measured in one run on this machine and printed as one table.
#
#   bench/peers.sh [--hog] [TASK...]   (no TASK: all of them; -l lists them)
#
# With --hog, stress-ng keeps a spinning process on every processor for the
# whole run (the table's heading says so): the figures of a loaded machine.
#
# Builds the Release tree with the benchmarks (BUILD_DIR, default
# build-bench), makes its data deterministically in a temporary folder that
# is removed at the end, and runs each pair interleaved, the side that goes
# first alternating (ours, the peer, the peer, ours...), one warm-up each
# and then REPS (default 7) measured runs. A program is measured against a program (its processor time and peak
# resident memory from wait4, the wall time from its fork to its end, by
# run_measured, which starts it from a process small enough not to count);
# an in-process loop only against the peer's library doing the same work in
# the same benchmark program, in a random order each round. The table gives
# the medians and the ratios: peer time over ours, so above 1 is faster. A
# row named "ours vs ours" sets the browser against itself in another way
# of working (large pages against small ones): its "peer" columns are ours.
# The processor time is the figure: on a machine with other load the wall
# time also counts the waits for a processor. A row of a browser on its
# private X server gives beside each side's processor time the server's
# over the same span ("X", the server working for the one program that
# runs at a time) and the ratio of the two sums ("both x"): a program that
# makes the server work more has not saved what it moved there.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build-bench}"
JOBS="${JOBS:-3}"
REPS="${REPS:-7}"
ALL_TASKS=(html2text paragraphs jpeg jpeg-progressive jpeg-pages gif gif-interlaced dither rsa rc4 md5 browser pages)
# Parts of browser and pages, for a quicker look.
PART_TASKS=(first-window forms frames grid)

usage() {
  echo "usage: bench/peers.sh [-l] [--hog] [TASK...]   tasks: ${ALL_TASKS[*]} ${PART_TASKS[*]}" >&2
  exit 2
}

TASKS=()
HOG=
for arg in "$@"; do
  case "$arg" in
    -l) printf '%s\n' "${ALL_TASKS[@]}" "${PART_TASKS[@]}"; exit 0 ;;
    --hog) HOG=1 ;;
    -*) usage ;;
    *) [[ " ${ALL_TASKS[*]} ${PART_TASKS[*]} " == *" $arg "* ]] || usage; TASKS+=("$arg") ;;
  esac
done
[ "${#TASKS[@]}" -gt 0 ] || TASKS=("${ALL_TASKS[@]}")

need() {
  for program in "$@"; do
    command -v "$program" >/dev/null || { echo "peers.sh: $program is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
}
need cmake ninja taskset /usr/bin/python3 /usr/bin/convert cjpeg djpeg gif2rgb lynx w3m openssl
[ -z "$HOG" ] || need stress-ng

# --- build -----------------------------------------------------------------
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# Any warning stops the build, as in the other scripts' builds.
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
  -DOSTREL_BENCH=ON -DOSTREL_WERROR=ON >/dev/null
TARGETS=(run_measured html2text imagedecode media_gif_bench media_jpeg_bench crypto_rsa_bench crypto_cipher_bench crypto_digest_bench)
[[ " ${TASKS[*]} " == *" browser "* || " ${TASKS[*]} " == *" first-window "* ]] &&
  TARGETS+=(ostrel shell_startup_bench)
[[ " ${TASKS[*]} " == *" pages "* || " ${TASKS[*]} " == *" forms "* || " ${TASKS[*]} " == *" frames "* ||
   " ${TASKS[*]} " == *" grid "* ]] &&
  TARGETS+=(ostrel shell_bigpages_bench)
echo "building ${TARGETS[*]} in $BUILD_DIR" >&2
BUILD_LOG="$BUILD_DIR/peers-build.log"
cmake --build "$BUILD_DIR" -j"$JOBS" --target "${TARGETS[@]}" >"$BUILD_LOG" 2>&1 ||
  { grep -E 'error|warning' "$BUILD_LOG" | head -n 20 >&2; echo "peers.sh: the build failed (see $BUILD_LOG)" >&2; exit 1; }
HTML2TEXT="$BUILD_DIR/html/engine/html2text"
IMAGEDECODE="$BUILD_DIR/media/imagedecode"
export RUN_MEASURED="$BUILD_DIR/bench/run_measured"

DATA="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-peers-XXXXXX")"
HOG_PID=
finish() {
  if [ -n "$HOG_PID" ]; then
    kill -TERM "$HOG_PID" 2>/dev/null || true
    wait "$HOG_PID" 2>/dev/null || true
  fi
  rm -rf "$DATA"
}
trap finish EXIT
ROWS="$DATA/rows"
: >"$ROWS"

# --- measuring -------------------------------------------------------------
# measure.py pair NAME GOAL OURS... -- PEER...: a row of the table.
cat >"$DATA/measure.py" <<'EOF'
import os, statistics, subprocess, sys

# A child forked from here would count this interpreter's memory as its
# own peak when smaller: run_measured starts the program and gives its
# processor time, wall time, peak (KiB) and page faults.
def run(argv):
    done = subprocess.run([os.environ["RUN_MEASURED"]] + argv, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit("peers.sh: failed: " + " ".join(argv))
    cpu, wall, peak, faults = done.stdout.split()
    return float(cpu), float(wall), int(peak), int(faults)

# A name's "{faults}" becomes the median page faults of the two sides.

def pair(name, goal, ours, peer, reps):
    got = {"ours": [], "peer": []}
    # The side that runs first alternates, so that neither always meets the
    # caches and the processor's clock as the other left them.
    for i in range(reps + 1):
        sides = (("ours", ours), ("peer", peer))
        for side, argv in (sides if i % 2 == 0 else sides[::-1]):
            figure = run(argv)
            if i > 0:
                got[side].append(figure)
    med = {s: (statistics.median(f[0] for f in got[s]), statistics.median(f[1] for f in got[s]),
               max(f[2] for f in got[s]), statistics.median(f[3] for f in got[s])) for s in got}
    (oc, ow, om, of), (pc, pw, pm, pf) = med["ours"], med["peer"]
    name = name.replace("{faults}", "page faults ours %s, peer %s" % ("{:,.0f}".format(of), "{:,.0f}".format(pf)))
    row(name, "%.3f s" % oc, "%.3f s" % pc, pc / oc, "%.3f s" % ow, "%.3f s" % pw, pw / ow,
        "%.1f MB" % (om / 1024), "%.1f MB" % (pm / 1024), goal)

def row(name, ours, peer, cpu_ratio, ours_wall, peer_wall, wall_ratio, ours_rss, peer_rss, goal):
    fmt = lambda r: "-" if r is None else "%.2fx" % r
    print("\t".join([name, ours, peer, fmt(cpu_ratio), ours_wall, peer_wall, fmt(wall_ratio),
                     ours_rss, peer_rss, goal]))

# The X server's columns of a browser's row, from the processor times in
# seconds (None where there is none) of each program and of the server
# over its run: ours X, peer X, X x, both x. compare: the two did the same
# work, so that their ratios mean something. A row of the usual ten cells
# is made a GUI row by putting these after its "cpu x".
def x_cells(ours_cpu, peer_cpu, ours_x, peer_x, compare=True):
    fig = lambda v: "-" if v is None else "%.3f s" % v
    ratio = lambda p, o: "-" if not compare or p is None or o is None or o <= 0 else "%.2fx" % (p / o)
    both = lambda c, x: None if c is None or x is None else c + x
    return [fig(ours_x), fig(peer_x), ratio(peer_x, ours_x),
            ratio(both(peer_cpu, peer_x), both(ours_cpu, ours_x))]

def table(path):
    head = ["task", "ours cpu", "peer cpu", "cpu x", "ours X", "peer X", "X x", "both x",
            "ours wall", "peer wall", "wall x", "ours RSS", "peer RSS", "goal", "load"]
    rows = [l.rstrip("\n").split("\t") for l in open(path) if l.strip()]
    # Rows without the X server's columns get none.
    rows = [head] + [r if len(r) == len(head) else r[:4] + ["-"] * 4 + r[4:] for r in rows]
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for n, r in enumerate(rows):
        print("  ".join((c.ljust(w) if i == 0 else c.rjust(w)) for i, (c, w) in enumerate(zip(r, widths))).rstrip())
        if n == 0:
            print("  ".join("-" * w for w in widths))

if __name__ == "__main__":
    what = sys.argv[1]
    if what == "pair":
        cut = sys.argv.index("--")
        pair(sys.argv[2], sys.argv[3], sys.argv[5:cut], sys.argv[cut + 1:], int(sys.argv[4]))
    elif what == "row":
        ratio = lambda s: None if s == "-" else float(s)
        a = sys.argv[2:]
        row(a[0], a[1], a[2], ratio(a[3]), a[4], a[5], ratio(a[6]), a[7], a[8], a[9])
    elif what == "table":
        table(sys.argv[2])
EOF
MEASURE=(/usr/bin/python3 "$DATA/measure.py")
# The row scripts below take x_cells from it.
export PEERS_DATA="$DATA"

# Appends each row on standard input to the table with the machine's load
# (the one-minute load average as the row is written), and shows it.
keep() {
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  awk -v load="$load" '{ print $0 "\t" load }' | tee -a "$ROWS" >&2
}

# pair NAME GOAL OURS... -- PEER...
pair() {
  local name="$1" goal="$2"
  shift 2
  echo "measuring $name" >&2
  "${MEASURE[@]}" pair "$name" "$goal" "$REPS" "$@" | keep
}

# row NAME OURS PEER CPU-RATIO OURS-WALL PEER-WALL WALL-RATIO OURS-RSS PEER-RSS GOAL
row() { "${MEASURE[@]}" row "$@" | keep; }

# A benchmark counter from Google Benchmark's JSON (the median when the
# run was repeated): json FILE BENCHMARK FIELD
json() {
  /usr/bin/python3 - "$@" <<'EOF'
import json, re, statistics, sys
try:
    # A run that was skipped may leave counters of nan, which JSON lacks.
    text = re.sub(r'(?<=[:\s])-?(nan|inf)\b', 'null', open(sys.argv[1]).read())
    runs = [b for b in json.loads(text)["benchmarks"]
            if b.get("run_name", b["name"]) == sys.argv[2] and b.get("run_type") != "aggregate"
            and b.get(sys.argv[3]) is not None and not b.get("error_occurred")]
except (OSError, ValueError, KeyError):
    runs = []
print(statistics.median(float(b[sys.argv[3]]) for b in runs) if runs else "nan")
EOF
}

# --- data ------------------------------------------------------------------
# About 12 MB of HTML: the pages of the documentation packages the corpus
# tests install, in the order of their paths, joined over and over.
docs_page() {
  [ -f "$DATA/docs.html" ] && return
  local list="$DATA/docs.list"
  sed -e 's/#.*//' "$ROOT/testing/corpus-docs.txt" | awk 'NF { print $2 }' | while read -r dir; do
    [ -d "/usr/share/doc/$dir" ] && find "/usr/share/doc/$dir" -type f \( -name '*.html' -o -name '*.htm' \)
  done | LC_ALL=C sort >"$list"
  [ -s "$list" ] || { echo "peers.sh: no documentation pages installed" >&2; exit 1; }
  /usr/bin/python3 - "$list" "$DATA/docs.html" <<'EOF'
import sys
pages = [open(p, "rb").read() for p in open(sys.argv[1]).read().split("\n") if p]
out, size = open(sys.argv[2], "wb"), 0
while size < 12 << 20:
    for page in pages:
        out.write(page)
        size += len(page)
        if size >= 12 << 20:
            break
EOF
}

paragraphs_page() {
  [ -f "$DATA/paragraphs.html" ] && return
  /usr/bin/python3 - "$DATA/paragraphs.html" <<'EOF'
import sys
with open(sys.argv[1], "w") as out:
    out.write("<html><body>\n")
    for i in range(100000):
        out.write('<p>This is short paragraph number %d, with a <a href="#p%d">link</a> '
                  'and <b>bold</b> words.</p>\n' % (i, i))
    out.write("</body></html>\n")
EOF
}

# A photograph-like picture (plasma with film grain) of SIZE (default
# 4000x3000), quality 90: jpeg_picture KIND [SIZE], in photo-KIND-SIZE.jpg.
jpeg_picture() {
  local kind="$1" size="${2:-4000x3000}"
  local path="$DATA/photo-$kind-$size.jpg" ppm="$DATA/photo-$size.ppm"
  [ -f "$path" ] && return
  [ -f "$ppm" ] || /usr/bin/convert -seed 7 -size "$size" plasma:fractal -attenuate 0.6 \
    +noise Gaussian "ppm:$ppm"
  cjpeg -quality 90 $([ "$kind" = progressive ] && echo -progressive) -outfile "$path" "$ppm"
}

# A 2000 x 1500 picture of 256 colours, plain or interlaced.
gif_picture() {
  local kind="$1" path="$DATA/picture-$1.gif"
  [ -f "$path" ] && return
  /usr/bin/convert -seed 3 -size 2000x1500 plasma:fractal -attenuate 0.3 +noise Gaussian -colors 256 \
    -interlace "$([ "$kind" = interlaced ] && echo GIF || echo none)" "$path"
}

# --- tasks -----------------------------------------------------------------
task_html2text() {
  docs_page
  pair "HTML to text, 12 MB docs, w3m" ">= 4x, RSS < peer" "$HTML2TEXT" "$DATA/docs.html" -- \
    w3m -dump -cols 72 -T text/html "$DATA/docs.html"
}

task_paragraphs() {
  paragraphs_page
  pair "100,000 paragraphs, lynx" ">= 1x" "$HTML2TEXT" "$DATA/paragraphs.html" -- \
    lynx -dump -nolist -width=72 -force_html "$DATA/paragraphs.html"
  per_mb "100,000 paragraphs, RSS per MB of HTML" "$DATA/paragraphs.html" "< 4 MB/MB"
  echo "where our memory goes on the paragraphs page:" >&2
  "$HTML2TEXT" -m "$DATA/paragraphs.html" 2>&1 >/dev/null | sed 's/^/  /' >&2
}

# The peak resident memory of the last pair per MB of its page, ours and
# the peer's: per_mb NAME PAGE GOAL
per_mb() {
  local name="$1" page="$2" goal="$3" mb ours peer
  mb=$(stat -c %s "$page" | awk '{ print $1 / 1048576 }')
  ours=$(tail -n 1 "$ROWS" | cut -f 8 | awk '{ print $1 }')
  peer=$(tail -n 1 "$ROWS" | cut -f 9 | awk '{ print $1 }')
  row "$name" "$(awk -v r="$ours" -v m="$mb" 'BEGIN { printf "%.2f MB/MB", r / m }')" \
    "$(awk -v r="$peer" -v m="$mb" 'BEGIN { printf "%.2f MB/MB", r / m }')" - - - - - - "$goal"
}

# Like for like: each side decodes the picture with the fast transform
# and writes it to /dev/null as a PPM, row by row as it is decoded, keeping
# no picture (djpeg -ppm; imagedecode through the browser's decode driver,
# the same bytes), on pictures of three sizes; the small ones, a
# millisecond or two a run, three times as often. A progressive file's
# coefficients stay whole until its last scan on both sides: with ours
# advised onto large pages (as in the browser) they cost far fewer page
# faults than djpeg's, so the row that is rated leaves them on small pages
# (-s) and both rows give the page faults.
# jpeg_pair KIND SIZE GOAL [IMAGEDECODE OPTION]
jpeg_pair() {
  local kind="$1" size="$2" goal="$3" option="${4:-}" reps="$REPS" what
  jpeg_picture "$kind" "$size"
  [ "$size" = 4000x3000 ] || reps=$((3 * REPS))
  what=$([ -n "$option" ] && echo ", both on small pages" || true)
  what="JPEG $kind $size$what, djpeg -ppm"
  [ "$kind" = progressive ] && what="$what, {faults}"
  REPS="$reps" pair "$what" "$goal" "$IMAGEDECODE" $option \
    "$DATA/photo-$kind-$size.jpg" -- djpeg -dct fast -ppm -outfile /dev/null "$DATA/photo-$kind-$size.jpg"
}
# The browser keeps the whole picture for its views, printing and saving (a
# photograph as the decoder's planes, 18 MB here): what that costs is
# imagedecode -w (the JPEG data sink and its document, as in the browser)
# beside imagedecode streaming, in the peer's columns. No peer holds a whole
# picture and writes a PPM, so this row has no goal.
task_jpeg() {
  local size
  for size in 64x64 1024x768 4000x3000; do jpeg_pair baseline "$size" ">= 1x"; done
  pair "ours vs ours: JPEG baseline 4000x3000, whole picture kept (-w) vs streamed" "-" \
    "$IMAGEDECODE" -w "$DATA/photo-baseline-4000x3000.jpg" -- "$IMAGEDECODE" "$DATA/photo-baseline-4000x3000.jpg"
}
task_jpeg-progressive() {
  local size
  for size in 64x64 1024x768 4000x3000; do jpeg_pair progressive "$size" ">= 0.9x" -s; done
  jpeg_pair progressive 4000x3000 "-"
}

# What the large-page advice saves or costs on this machine: imagedecode
# keeping the whole picture as the browser does (-w), with the rows (and a
# progressive file's coefficients) advised onto large pages (ours) against
# the same program leaving them on small ones (-s, in the peer's columns),
# process against process; then the JPEG data sink in
# the process, on a picture the benchmark makes itself, the two alternating
# in each repetition; then the rows of a new picture alone, taken, written
# once a page and given back in 40 rounds on each kind of page (and on large
# pages filled in one call first), with the system's compaction stalls and
# refused large pages meanwhile.
task_jpeg-pages() {
  local kind
  for kind in baseline progressive; do
    jpeg_picture "$kind"
    pair "ours vs ours: JPEG $kind, whole picture, large vs small pages" ">= 1x" "$IMAGEDECODE" -w \
      "$DATA/photo-$kind-4000x3000.jpg" -- "$IMAGEDECODE" -w -s "$DATA/photo-$kind-4000x3000.jpg"
  done
  echo "measuring JPEG rows on large pages" >&2
  "$BUILD_DIR/bench/media_jpeg_bench" --benchmark_filter='BM_JpegLargePages/' \
    --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$DATA/pages.json" --benchmark_out_format=json >/dev/null 2>&1
  local large small large_wall small_wall
  large=$(json "$DATA/pages.json" BM_JpegLargePages/1 cpu_time)
  small=$(json "$DATA/pages.json" BM_JpegLargePages/0 cpu_time)
  large_wall=$(json "$DATA/pages.json" BM_JpegLargePages/1 real_time)
  small_wall=$(json "$DATA/pages.json" BM_JpegLargePages/0 real_time)
  row "ours vs ours: JPEG baseline, large vs small pages, in the process" "$(awk -v v="$large" 'BEGIN { printf "%.3f s", v / 1e3 }')" \
    "$(awk -v v="$small" 'BEGIN { printf "%.3f s", v / 1e3 }')" "$(awk -v a="$large" -v b="$small" 'BEGIN { print b / a }')" \
    "$(awk -v v="$large_wall" 'BEGIN { printf "%.3f s", v / 1e3 }')" \
    "$(awk -v v="$small_wall" 'BEGIN { printf "%.3f s", v / 1e3 }')" \
    "$(awk -v a="$large_wall" -v b="$small_wall" 'BEGIN { print b / a }')" - - ">= 1x"
  # What the rows of a new picture cost before the decoder writes them, and
  # how often a round pays many times the fastest one's time.
  echo "measuring fresh rows" >&2
  "$BUILD_DIR/bench/media_jpeg_bench" --benchmark_filter='BM_FreshRows/' \
    --benchmark_out="$DATA/fresh.json" --benchmark_out_format=json >/dev/null 2>&1
  local field what ours
  fresh() { json "$DATA/fresh.json" "BM_FreshRows/$1/iterations:40" "$2"; }
  ms() { awk -v v="$1" 'BEGIN { printf "%.1f ms", v }'; }
  for field in median_ms worst_ms; do
    what=$([ "$field" = median_ms ] && echo "median" || echo "worst")
    large=$(fresh 1 "$field")
    small=$(fresh 0 "$field")
    row "ours vs ours: fresh 36 MB rows, large vs small pages, $what of 40" "$(ms "$large")" "$(ms "$small")" \
      "$(awk -v a="$large" -v b="$small" 'BEGIN { print b / a }')" - - - - - "-"
  done
  ours=$(fresh 2 median_ms)
  large=$(fresh 1 median_ms)
  row "ours vs ours: fresh 36 MB rows, large filled first vs as written, median" "$(ms "$ours")" "$(ms "$large")" \
    "$(awk -v a="$ours" -v b="$large" 'BEGIN { print b / a }')" - - - - - "-"
  share() { awk -v v="$(fresh "$1" slow_share)" 'BEGIN { printf "%.0f %%", 100 * v }'; }
  row "ours vs ours: fresh 36 MB rows, rounds over 4x the fastest" "$(share 1)" "$(share 0)" - - - - - - "-"
  events() { echo "$(fresh "$1" compact_stalls | cut -d. -f1) / $(fresh "$1" large_page_fallbacks | cut -d. -f1)"; }
  row "ours vs ours: fresh 36 MB rows, compaction stalls / large page refusals" "$(events 1)" "$(events 0)" - - - - - - "-"
}

# Like for like: each side decodes the whole picture and writes it to
# /dev/null as 2000 x 1500 RGB triplets, gif2rgb (-1) as one file of them,
# imagedecode as a PPM (the same bytes behind its header), both from rows
# of palette indexes through the colour map.
gif_pair() {
  gif_picture "$1"
  pair "GIF $1 2000x1500, gif2rgb" ">= 1x" "$IMAGEDECODE" "$DATA/picture-$1.gif" -- \
    gif2rgb -1 -o /dev/null "$DATA/picture-$1.gif"
}
task_gif() { gif_pair plain; }
task_gif-interlaced() { gif_pair interlaced; }

# Decoding a 2000 x 1500 GIF onto an 8-bit display's colour cube with
# dithering, interlaced and plain, in the process (the benchmark makes its
# own pictures); no peer has an in-process figure for it.
task_dither() {
  echo "measuring dithering" >&2
  "$BUILD_DIR/bench/media_gif_bench" --benchmark_filter='BM_GifDitheredTo8Bits/' \
    --benchmark_repetitions="$REPS" --benchmark_out="$DATA/dither.json" \
    --benchmark_out_format=json >/dev/null 2>&1
  local arg kind rate
  for arg in 1 0; do
    kind=$([ "$arg" = 1 ] && echo interlaced || echo plain)
    rate=$(json "$DATA/dither.json" "BM_GifDitheredTo8Bits/$arg" pixels)
    row "GIF $kind dithered to 216 colours" "$(awk -v r="$rate" 'BEGIN { printf "%.1f Mpx/s", r / 1e6 }')" \
      - - - - - - - ">= 28 Mpx/s"
  done
}

# Like for like, with the same 1024-bit key (exponent 65537, made by the
# benchmark) on both sides, in one process: the benchmark signs a 36-byte
# message in a PKCS #1 block of type 1 and checks each signature with the
# public key before giving it out, and verifies by undoing the public
# operation and comparing padding and message, once with the toolkit's
# operations and once with the system's libcrypto (whose signing does the
# same check, and whose first signature must equal ours). Private
# operations are blinded on both sides, with a blinding pair made at the
# first one, squared for each later one and made afresh every 32; public
# ones on neither. RSA_SECONDS (default 1) a repetition, the four
# benchmarks in a random order (see paired_run).
task_rsa() {
  paired_run crypto_rsa_bench 'RSA1024(Sign|Verify)' "${RSA_SECONDS:-1}"
  paired_row "RSA-1024 verify (PKCS #1, same key, neither side blinds), libcrypto" ">= 0.9x" \
    RSA1024Verify items_per_second
  paired_row "RSA-1024 sign (PKCS #1, same key, checked, both blinded), libcrypto" ">= 1x" \
    RSA1024Sign items_per_second
}

# Ours and the same work through the system's libcrypto in one process
# (RC4 with the same 16-byte key, calls of one size in place one after
# another over one stream), in turns of about 64 KB a side at every call
# size in each round (see BM_RC4Turns), PAIR_SECONDS (default 1) a process,
# one process on each processor in turn: on this machine's virtual
# processors the same build runs at full speed on some and slower on
# others, where libcrypto runs a quarter faster (those whose core the host
# shares with other work: which ones, and how many, changes with the load
# of the host), so that a row from one process said which processor it
# met. A row per size: the medians over the processors of each side's speed
# and of the ratio, and the range of the processors' ratios.
task_rc4() {
  echo "measuring RC4 beside libcrypto" >&2
  rm -f "$DATA"/rc4-*.json
  local cpu
  for cpu in $(seq 0 $(($(nproc) - 1))); do
    taskset -c "$cpu" "$BUILD_DIR/bench/crypto_cipher_bench" --benchmark_filter='^BM_RC4Turns/' \
      --benchmark_min_time="${PAIR_SECONDS:-1}" --benchmark_out="$DATA/rc4-$cpu.json" \
      --benchmark_out_format=json >/dev/null 2>&1 || true
  done
  /usr/bin/python3 - "$DATA"/rc4-*.json <<'EOF' | keep
import json, re, statistics, sys
got = []
for path in sys.argv[1:]:
    try:
        got += [b for b in json.load(open(path))["benchmarks"] if b.get("run_name", "").startswith("BM_RC4Turns/")]
    except (OSError, ValueError, KeyError):
        continue
sizes = sorted({int(m.group(1)) for b in got for k in b for m in [re.match(r"ratio_(\d+)$", k)] if m})
if not sizes:
    print("peers.sh: the RC4 benchmark gave no figures", file=sys.stderr)
for size in sizes:
    at = lambda field: [float(b[field + "_%d" % size]) for b in got if b.get(field + "_%d" % size)]
    ratios, ours, peer = at("ratio"), at("ours_bytes_per_second"), at("peer_bytes_per_second")
    print("\t".join(["RC4, %d bytes a call, libcrypto (processors %.2fx-%.2fx)" % (size, min(ratios), max(ratios)),
                     "%.0f MB/s" % (statistics.median(ours) / 1e6), "%.0f MB/s" % (statistics.median(peer) / 1e6),
                     "%.2fx" % statistics.median(ratios), "-", "-", "-", "-", "-", ">= 1x"]))
EOF
}
task_md5() {
  paired_run crypto_digest_bench MD5 "${PAIR_SECONDS:-1}"
  paired_row "MD5, libcrypto" ">= 1x" MD5 bytes_per_second
}

# Runs the benchmarks BM_<NAME> and BM_Peer<NAME> of PROGRAM for the NAMES
# (a regular expression) in REPS processes, each with three repetitions of
# SECONDS in a random order: paired_run PROGRAM NAMES SECONDS. Within one
# process the two sides meet the same machine; across processes the same
# build's speed moves by a quarter either way, so that one process decides
# nothing.
paired_run() {
  echo "measuring $2 beside libcrypto" >&2
  rm -f "$DATA"/paired-*.json
  local k
  for ((k = 1; k <= REPS; k++)); do
    "$BUILD_DIR/bench/$1" --benchmark_filter="^BM_(Peer)?$2\$" \
      --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
      --benchmark_min_time="$3" --benchmark_out="$DATA/paired-$k.json" \
      --benchmark_out_format=json >/dev/null 2>&1 || true
  done
}
# The row of one NAME of the last paired run: the medians over the
# processes of each side's own median of FIELD (items_per_second in op/s,
# bytes_per_second in MB/s) and of their ratio in each process:
# paired_row ROW GOAL NAME FIELD
paired_row() {
  /usr/bin/python3 - "$1" "$2" "$3" "$4" "$DATA"/paired-*.json <<'EOF' | keep
import json, statistics, sys
name, goal, bench, field = sys.argv[1:5]
ours, peer, ratios = [], [], []
for path in sys.argv[5:]:
    try:
        runs = json.load(open(path))["benchmarks"]
    except (OSError, ValueError, KeyError):
        continue
    side = lambda b: [float(r[field]) for r in runs if r.get("run_name") == b
                      and r.get("run_type") != "aggregate" and r.get(field)]
    o, p = side("BM_" + bench), side("BM_Peer" + bench)
    if o and p:
        ours.append(statistics.median(o))
        peer.append(statistics.median(p))
        ratios.append(ours[-1] / peer[-1])
if not ratios:
    print("peers.sh: the %s benchmark gave no figures" % bench, file=sys.stderr)
    sys.exit()
unit, scale = ("MB/s", 1e6) if field == "bytes_per_second" else ("op/s", 1)
fig = lambda values: "%.0f %s" % (statistics.median(values) / scale, unit)
print("\t".join([name, fig(ours), fig(peer), "%.2fx" % statistics.median(ratios),
                 "-", "-", "-", "-", "-", goal]))
EOF
}

# The first window: ours and dillo started in turn eleven times on a small
# page (the one that goes first alternating), the medians of each, from just
# before the fork to the window's map, each start in a new home (so a first
# start, which copies the default files); the ratio is the median of the
# rounds' ratios (the two starts of a round share the machine's speed of the
# moment). Beside each program's processor time by the map, the X server's
# over the same span (from the launch on). The goal: ours in at most 0.8 of
# dillo's processor time. False when there is no figure.
first_window() {
  echo "measuring the first window" >&2
  OSTREL_BASELINE= "$BUILD_DIR/bench/shell_startup_bench" --benchmark_filter='^FirstWindow' \
    --benchmark_out="$DATA/window.json" --benchmark_out_format=json >/dev/null 2>&1 || true
  local ow dw ratio oc dc ox dx
  oc=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time ostrel_cpu_ms_at_map)
  dc=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time dillo_cpu_ms_at_map)
  ox=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time ostrel_x_cpu_ms_at_map)
  dx=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time dillo_x_cpu_ms_at_map)
  ow=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time ostrel_window_ms)
  dw=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time dillo_window_ms)
  ratio=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time dillo_over_ostrel)
  if [ "$ow" = nan ] || [ "$dw" = nan ] || [ "$ratio" = nan ]; then
    echo "peers.sh: the whole-browser benchmark gave no figures; browser rows skipped" >&2
    return 1
  fi
  /usr/bin/python3 - "$ow" "$dw" "$ratio" "$oc" "$dc" "$ox" "$dx" <<'EOF' | keep
import math, os, sys
sys.path.insert(0, os.environ["PEERS_DATA"])
from measure import x_cells
o, d, ratio = map(float, sys.argv[1:4])
# The processor time each had run when its window was mapped, and the X
# server's from its launch until then (seconds; None where there is none).
oc, dc, ox, dx = [None if math.isnan(v) or v < 0 else v / 1000 for v in map(float, sys.argv[4:8])]
cpu = ["-", "-", "-"] if not oc or not dc else ["%.3f s" % oc, "%.3f s" % dc, "%.2fx" % (dc / oc)]
print("\t".join(["first window, dillo"] + cpu + x_cells(oc, dc, ox, dx) +
                 ["%.3f s" % (o / 1000), "%.3f s" % (d / 1000), "%.2fx" % ratio, "-", "-",
                  "<= 0.8x peer (cpu x >= 1.25x)"]))
EOF
}

# Wake-ups a second once the page is done and nothing is left to do (the
# voluntary context switches over three idle seconds of the starts of
# first_window).
idle_wakeups() {
  local oi di
  oi=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time ostrel_idle_wakeups_per_s)
  di=$(json "$DATA/window.json" FirstWindow/iterations:11/manual_time dillo_idle_wakeups_per_s)
  if [ "$oi" != nan ] && [ "$di" != nan ]; then
    /usr/bin/python3 - "$oi" "$di" <<'EOF' | keep
import sys
o, d = map(float, sys.argv[1:3])
print("\t".join(["idle wake-ups a second, dillo", "-", "-", "-", "%.1f /s" % o, "%.1f /s" % d, "-", "-", "-",
                 "0 /s"]))
EOF
  fi
}

# What each sends to the X server before its first window maps (requests
# and bytes, from startup_waits.py's trace) and the allocations it made by
# then.
before_map() {
  command -v strace >/dev/null || { echo "peers.sh: strace is missing; the X traffic row skipped" >&2; return; }
  echo "measuring the X traffic before the first window" >&2
  /usr/bin/python3 "$ROOT/bench/startup_waits.py" "$BUILD_DIR/shell/ostrel" dillo 2>/dev/null |
    awk '$1 == "ostrel" { o = $6 " / " int($7 / 1024 + 0.5) " KB / " $9 }
         $1 == "dillo" { d = $6 " / " int($7 / 1024 + 0.5) " KB / " $9 }
         END { if (o != "" && d != "")
                 printf "X requests / bytes / mallocs before the map, dillo\t%s\t%s\t-\t-\t-\t-\t-\t-\t-\n", o, d }' |
    keep
}

task_first-window() {
  command -v dillo >/dev/null || { echo "peers.sh: dillo is missing; browser rows skipped" >&2; return; }
  first_window && idle_wakeups && before_map
}

# The whole browser against dillo on a private X server (its own benchmark,
# whose runs take turns): the first window mapped (the two started
# alternately), the synthetic 12 MB page loaded and laid out, and the
# documentation page with failing figures.
task_browser() {
  command -v dillo >/dev/null || { echo "peers.sh: dillo is missing; browser rows skipped" >&2; return; }
  echo "measuring the whole browser" >&2
  local reps=$(((REPS + 2) / 3))
  "$BUILD_DIR/bench/shell_startup_bench" --benchmark_filter='^(Ostrel|Dillo)/[01]' \
    --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$DATA/browser.json" --benchmark_out_format=json >/dev/null 2>&1 || true
  local f="$DATA/browser.json"
  [ -s "$f" ] || { echo "peers.sh: the whole-browser benchmark did not run" >&2; return; }
  local ot dt om dm oc dc ox dx
  first_window || return 0
  ot=$(json "$f" Ostrel/1/iterations:3/manual_time real_time)
  dt=$(json "$f" Dillo/1/iterations:3/manual_time real_time)
  om=$(json "$f" Ostrel/1/iterations:3/manual_time peak_MB)
  dm=$(json "$f" Dillo/1/iterations:3/manual_time peak_MB)
  oc=$(json "$f" Ostrel/1/iterations:3/manual_time cpu_s)
  dc=$(json "$f" Dillo/1/iterations:3/manual_time cpu_s)
  ox=$(json "$f" Ostrel/1/iterations:3/manual_time x_cpu_s)
  dx=$(json "$f" Dillo/1/iterations:3/manual_time x_cpu_s)
  if [ "$ot" != nan ] && [ "$dt" != nan ] && [ "$om" != nan ] && [ "$dm" != nan ]; then
    /usr/bin/python3 - "$ot" "$dt" "$om" "$dm" "$oc" "$dc" "$ox" "$dx" <<'EOF' | keep
import math, os, sys
sys.path.insert(0, os.environ["PEERS_DATA"])
from measure import x_cells
o, d, om, dm = map(float, sys.argv[1:5])
# The processor time each had run by the time its page was done, and the X
# server's meanwhile.
oc, dc, ox, dx = [None if math.isnan(v) or v <= 0 else v for v in map(float, sys.argv[5:9])]
cpu = ["-", "-", "-"] if oc is None or dc is None else ["%.3f s" % oc, "%.3f s" % dc, "%.2fx" % (dc / oc)]
print("\t".join(["12 MB page loaded, dillo"] + cpu + x_cells(oc, dc, ox, dx) +
                 ["%.3f s" % (o / 1000), "%.3f s" % (d / 1000), "%.2fx" % (d / o), "%.1f MB" % om,
                  "%.1f MB" % dm, ""]))
EOF
  fi
  idle_wakeups
  # The documentation page from nginx with its 882 failing figures: ours
  # beside dillo, and in the goal column ours with the figures over ours
  # without its IMG tags (the goal: at most 4/3), the median of the ratios
  # of runs in turns.
  f="$DATA/docs.json"
  "$BUILD_DIR/bench/shell_startup_bench" --benchmark_filter='^DocsNginx' \
    --benchmark_out="$f" --benchmark_out_format=json >/dev/null 2>&1 || true
  local run=DocsNginx/iterations:7/manual_time figures ratio dillo fcpu dcpu fx dx
  figures=$(json "$f" $run ostrel_figures_ms)
  ratio=$(json "$f" $run ostrel_ratio)
  dillo=$(json "$f" $run dillo_figures_ms)
  fcpu=$(json "$f" $run ostrel_figures_cpu_s)
  dcpu=$(json "$f" $run dillo_figures_cpu_s)
  fx=$(json "$f" $run ostrel_figures_x_cpu_s)
  dx=$(json "$f" $run dillo_figures_x_cpu_s)
  if [ "$figures" = nan ] || [ "$ratio" = nan ] || [ "$dillo" = nan ]; then
    echo "peers.sh: the documentation page benchmark gave no figures; its row skipped" >&2
    return
  fi
  /usr/bin/python3 - "$figures" "$ratio" "$dillo" "$fcpu" "$dcpu" "$fx" "$dx" <<'EOF' | keep
import math, os, sys
sys.path.insert(0, os.environ["PEERS_DATA"])
from measure import x_cells
f, r, d, fc, dc, fx, dx = map(float, sys.argv[1:8])
x = lambda v: None if math.isnan(v) else v
print("\t".join(["docs page, failing figures, dillo", "%.3f s" % fc, "%.3f s" % dc, "%.2fx" % (dc / fc)] +
                 x_cells(fc, dc, x(fx), x(dx)) +
                 ["%.3f s" % (f / 1000), "%.3f s" % (d / 1000), "%.2fx" % (d / f), "-", "-",
                  "figures/none %.2fx (<= 1.33x), < peer" % r]))
EOF
}

# Pages of very many form controls and frames in the whole browser, beside
# dillo (forms) and netsurf-gtk (frames), from its own benchmark: each page
# typed into the URL field, left for a small page, gone back to and quit
# from (the medians of three turns; 30,000 fields only shown). Each row
# gives the X server's processor time beside each program's (see the
# heading). A frame row is rated only where both sides fetched the same
# frames, and names the count each fetched (ours cuts a frameset to the
# panes its window holds). The benchmark stops a phase at its limit
# (OSTREL_BENCH_LIMIT_S, 120 s unless set) and gives the limit as both its
# times: such a phase shows "> limit" and no ratio, since what the program
# had used by then says nothing of what it would have needed. The rows of
# the benchmarks that did not run are left out: big_pages [FILTER].
big_pages() {
  echo "measuring pages of many controls and frames" >&2
  local f="$DATA/pages.json"
  "$BUILD_DIR/bench/shell_bigpages_bench" --benchmark_filter="${1:-.}" --benchmark_out="$f" \
    --benchmark_out_format=json >/dev/null 2>&1 || true
  [ -s "$f" ] || { echo "peers.sh: the pages benchmark did not run" >&2; return; }
  /usr/bin/python3 - "$f" "${OSTREL_BENCH_LIMIT_S:-120}" <<'PY' | keep
import json, os, re, sys
sys.path.insert(0, os.environ["PEERS_DATA"])
from measure import x_cells
text = re.sub(r'(?<=[:\s])-?(nan|inf)\b', 'null', open(sys.argv[1]).read())
runs = {b["run_name"].split("/")[0]: b for b in json.loads(text)["benchmarks"]
        if b.get("run_type") != "aggregate"}
limit_ms = int(sys.argv[2]) * 1000
def get(bench, name):
    value = runs.get(bench, {}).get(name)
    return None if value is None or value < 0 else float(value)
def stopped(bench, program, phase):
    took = get(bench, "%s_%s_ms" % (program, phase))
    return took is not None and took >= limit_ms
def fig(value, unit, past=False):
    if past:
        return "> limit"
    return "-" if value is None else ("%.3f s" % (value / 1000) if unit == "ms" else "%.3f s" % value)
def ratio(peer, ours):
    return "-" if peer is None or ours is None or ours == 0 else "%.2fx" % (peer / ours)
# like: the two sides did the same work, so that their ratios mean something.
def row(name, bench, phase, peer, goal, ours="ostrel", like=True):
    if bench not in runs:
        return
    oc, pc = get(bench, "%s_%s_cpu_s" % (ours, phase)), get(bench, "%s_%s_cpu_s" % (peer, phase))
    ox, px = get(bench, "%s_%s_server_cpu_s" % (ours, phase)), get(bench, "%s_%s_server_cpu_s" % (peer, phase))
    ow, pw = get(bench, "%s_%s_ms" % (ours, phase)), get(bench, "%s_%s_ms" % (peer, phase))
    op, pp = stopped(bench, ours, phase), stopped(bench, peer, phase)
    compare = like and not op and not pp
    print("\t".join([name, fig(oc, "s", op), fig(pc, "s", pp), ratio(pc, oc) if compare else "-"] +
                    x_cells(None if op else oc, None if pp else pc, ox, px, compare) +
                    [fig(ow, "ms", op), fig(pw, "ms", pp), ratio(pw, ow) if compare else "-", "-",
                     "-", goal]))
for bench, what, peer, goal in (("Select", "SELECT of 100,000 options", "dillo", "< 2 s"),
                                ("Inputs", "20,000 text fields", "dillo", "< 2 s, well ahead of peer")):
    row(what + " shown, " + peer, bench, "show", peer, goal)
    row(what + " left, " + peer, bench, "leave", peer, "< 0.2 s")
    row(what + " quit, " + peer, bench, "quit", peer, "")
# 30,000 fields: as many controls as one of our windows makes, so that
# both sides make all of them.
row("30,000 text fields shown, dillo", "Inputs", "show", "dillo_30000", "", ours="ostrel_30000")
# The cost of 30,000 fields over that of 20,000, each side its own (the
# median of the ratios of one iteration's two show times): the program's
# processor time in the cpu columns, the program's and the X server's
# together in the X columns, the wall time in the wall columns.
def fields_ratio(program, what):
    if stopped("Inputs", program, "show") or stopped("Inputs", program + "_30000", "show"):
        return "-"
    value = get("Inputs", program + "_fields_ratio" + what)
    return "-" if value is None else "%.2fx" % value
if "Inputs" in runs:
    print("\t".join(["30,000 text fields over 20,000, shown, dillo (X: program and server)",
                     fields_ratio("ostrel", "_cpu"), fields_ratio("dillo", "_cpu"), "-",
                     fields_ratio("ostrel", "_both"), fields_ratio("dillo", "_both"), "-", "-",
                     fields_ratio("ostrel", ""), fields_ratio("dillo", ""), "-", "-", "-",
                     "ours <= 1.5x"]))
# The frames each side fetched while a frameset was shown, and whether they
# are the same, so that the two did the same work.
def fetched(bench, suffix=""):
    def count(program):
        n = get(bench, "%s%s_show_fetched" % (program, suffix))
        past = stopped(bench, program + suffix, "show")
        return n, "?" if n is None else "%d%s" % (n, " by the limit" if past else "")
    (ours, ours_text), (peer, peer_text) = count("ostrel"), count("netsurf_gtk")
    return "fetched ours %s, peer %s" % (ours_text, peer_text), ours is not None and ours == peer
def frames_rows(what, bench, suffix=""):
    counts, like = fetched(bench, suffix)
    row("%s shown (%s), netsurf-gtk" % (what, counts), bench, suffix.lstrip("_") + "_show" if suffix
        else "show", "netsurf_gtk", "", like=like)
    row("%s left, netsurf-gtk" % what, bench, suffix.lstrip("_") + "_leave" if suffix else "leave",
        "netsurf_gtk", "< 0.2 s", like=like)
frames_rows("42 frames (7 x 6, ours 1000 x 740)", "FewFrames")
for count in ("900", "3600"):
    frames_rows("%s frames" % count, "Frames", "_" + count)
# A ratio of two show times of which one is the limit is no ratio.
def frames_ratio(program):
    if stopped("Frames", program + "_900", "show") or stopped("Frames", program + "_3600", "show"):
        return "-"
    value = get("Frames", program + "_frames_ratio")
    return "-" if value is None else "%.2fx" % value
if "Frames" in runs:
    ours = [get("Frames", "ostrel_%s_show_fetched" % n) for n in ("900", "3600")]
    counts = "" if None in ours else " (ours fetched %d and %d)" % tuple(ours)
    print("\t".join(["3,600 frames over 900, shown" + counts, "-", "-", "-", frames_ratio("ostrel"),
                     frames_ratio("netsurf_gtk"), "-", "-", "-", "<= 4.5x"]))
frames_rows("100,000 frames", "CutFrameset")
# Ours alone beside a spinning process per processor: Stop once the page's
# title shows, then a typed URL (no peer takes these turns).
for bench, what in (("BusyGrid", "60 x 60 frames"), ("BusyNested", "100 x 1,000 nested frames"),
                    ("BusyForm", "20,000 text fields")):
    if bench not in runs:
        continue
    for phase, action in (("stop", "Stop"), ("url", "typed URL")):
        took = get(bench, "ostrel_%s_ms" % phase)
        print("\t".join([what + " beside a hog, " + action, "-", "-", "-",
                         fig(took, "ms", took is not None and took >= limit_ms), "-", "-", "-",
                         "-", "<= 2 s"]))
PY
}

task_pages() { big_pages; }
# The SELECT and the fields beside dillo alone.
task_forms() { big_pages '^(Select|Inputs)/'; }
# The framesets beside netsurf-gtk alone.
task_frames() { big_pages '^(FewFrames|Frames|CutFrameset)/'; }
# The 7 x 6 grid alone.
task_grid() { big_pages '^FewFrames/'; }

# In this session: the scheduler shares the processors between sessions
# first, so that a hog in a session of its own would take no more from the
# programs measured than one busy session does. stress-ng ends its workers
# when it ends.
if [ -n "$HOG" ]; then
  stress-ng --cpu "$(nproc)" --quiet </dev/null >/dev/null 2>&1 &
  HOG_PID=$!
fi
# A task that fails loses its rows, not the table.
for task in "${TASKS[@]}"; do
  "task_$task" || echo "peers.sh: $task failed" >&2
done
echo
[ -z "$HOG" ] || echo "beside stress-ng --cpu $(nproc)"
"${MEASURE[@]}" table "$ROWS"
