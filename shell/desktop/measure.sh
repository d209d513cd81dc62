#!/bin/sh
# Measures the desktop shell's start-up time and memory, the way the
# end-to-end test reports them, but on calvero-desktop itself, and the same
# for calvero-bare-window, the floor that any application built on a web
# view pays:
#
#   start to first paint: from the moment this script starts the executable
#     to the moment the frame (header and rail) has been painted, two
#     animation frames after it appeared in the document, as the page's clock
#     tells. Both programs report their milestones the same way
#     (startup_report.h) when CALVERO_STARTUP_REPORT is set; "window built"
#     and "page loaded" are printed too.
#   memory: 1.5 s after that paint, the proportional set size (Pss in
#     /proc/PID/smaps_rollup: shared pages counted once across processes) of
#     the program and every process it started (the web and network
#     processes, the sandbox's helpers), summed; the resident size is printed
#     beside it.
#
# calvero-bare-window is a GTK 4 window of the shell's size with a web view
# of WebKit's default settings, on a static page as large as the interface
# (its HTML, scripts and style sheets; bare_page.cmake writes it at build
# time), inert but for the line that puts a header and a rail in the
# document. It makes the shell's choice of rendering and nothing else.
#
# Each run is a first start: a new temporary home and data folder, on a
# virtual X display (Xvfb) inside a session bus of its own; the shell opens
# the sample workspace. Not a test: it judges nothing and CTest does not run
# it. On a shared machine the times vary with its load; compare medians of
# runs made close together, as --compare does.
#
#   measure.sh [CALVERO_DESKTOP] [RUNS]   the shell
#   measure.sh --bare [RUNS]              the bare window
#   measure.sh --compare [RUNS]           both, in turns (bare window, then
#                                         shell, RUNS times), and their
#                                         medians side by side
#     CALVERO_DESKTOP  the shell; build/shell/desktop/calvero-desktop under
#                      the repository by default (also read from the
#                      environment by --compare)
#     RUNS             how many starts of each; 5 by default
#   The bare window is build/shell/desktop/calvero-bare-window, or
#   CALVERO_BARE_WINDOW; its page is bare-page/index.html beside it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)

# One run, inside the virtual display and session bus, of the command in the
# arguments: prints one line
# "paint WINDOW LOADED PAINT pss RSS_KB PSS_KB parts" or "failed WHY".
if [ "${CALVERO_MEASURE_ONE:-}" = 1 ]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/calvero-measure.XXXXXX")
  pid=
  cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$root"
  }
  trap cleanup EXIT INT TERM
  mkdir -p "$root/home" "$root/data"
  export HOME="$root/home" CALVERO_DATA_DIR="$root/data" CALVERO_STARTUP_REPORT=sample
  started=$(date +%s%N)
  "$@" >"$root/out" 2>"$root/err" &
  pid=$!
  waited=0
  while ! grep -q '^calvero-startup frame-painted ' "$root/out"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "failed: the program ended: $(grep -v 'fd limit' "$root/err" | tail -n 1)"
      pid=
      exit 0
    fi
    if [ "$waited" -ge 600 ]; then echo "failed: no frame painted within 60 s"; exit 0; fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1.5
  # The program and its descendants, by parent.
  tree=$pid
  todo=$pid
  while [ -n "$todo" ]; do
    next=
    for parent in $todo; do
      next="$next $(ps -e -o pid= -o ppid= | awk -v p="$parent" '$2 == p { print $1 }')"
    done
    todo=$(echo $next)
    tree="$tree $todo"
  done
  rss=0
  pss=0
  parts=
  for p in $tree; do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    p_rss=$(awk '/^Rss:/ { print $2 }' "/proc/$p/smaps_rollup")
    p_pss=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup")
    rss=$((rss + p_rss))
    pss=$((pss + p_pss))
    parts="$parts $(tr -d ' \n' <"/proc/$p/comm"):$((p_pss / 1024))"
  done
  awk -v s="$started" -v r="$rss" -v p="$pss" -v parts="$parts" '
    $1 == "calvero-startup" { at[$2] = $3 - s / 1e6 }
    END { printf "paint %.0f %.0f %.0f pss %d %d%s\n", at["window-built"], at["page-loaded"], at["frame-painted"], r, p, parts }
  ' "$root/out"
  exit 0
fi

mode=app
case ${1:-} in
  --bare) mode=bare; shift ;;
  --compare) mode=compare; shift ;;
  -*) echo "usage: measure.sh [CALVERO_DESKTOP] [RUNS] | --bare [RUNS] | --compare [RUNS]" >&2; exit 2 ;;
  *) if [ $# -gt 0 ]; then CALVERO_DESKTOP=$1; shift; fi ;;
esac
runs=${1:-5}
desktop=${CALVERO_DESKTOP:-$here/../../build/shell/desktop/calvero-desktop}
bare=${CALVERO_BARE_WINDOW:-$here/../../build/shell/desktop/calvero-bare-window}

for tool in Xvfb xvfb-run xauth dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/install-deps installs it)" >&2
    exit 1
  fi
done
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
if [ "$mode" != bare ]; then
  if [ ! -x "$desktop" ]; then
    echo "no executable at $desktop: build the calvero-desktop target first" >&2
    exit 1
  fi
  desktop=$(absolute "$desktop")
fi
if [ "$mode" != app ]; then
  if [ ! -x "$bare" ] || [ ! -f "$(dirname "$bare")/bare-page/index.html" ]; then
    echo "no executable or page at $bare: build the calvero-bare-window target first" >&2
    exit 1
  fi
  bare=$(absolute "$bare")
fi

unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR XDG_DOWNLOAD_DIR XDG_DESKTOP_DIR \
      WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS
export GTK_A11Y=none NO_AT_BRIDGE=1 GDK_BACKEND=x11

results=$(mktemp "${TMPDIR:-/tmp}/calvero-measure-results.XXXXXX")
trap 'rm -f "$results"' EXIT INT TERM

# measureOnce NAME RUN COMMAND...: one start, printed and kept as
# "NAME paint ..." in the results.
measureOnce() {
  name=$1 run=$2
  shift 2
  line=$(CALVERO_MEASURE_ONE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
           "$here/measure.sh" "$@" 2>/dev/null | grep -E '^(paint|failed)' || echo "failed: no result")
  case $line in
    paint*)
      echo "$name $line" >>"$results"
      echo "$line" | awk -v name="$name" -v i="$run" '{
        printf "%s, run %d: first paint %d ms (window built %d ms, page loaded %d ms); %.1f MB proportional, %.1f MB resident (MB each:", name, i, $4, $2, $3, $7 / 1024, $6 / 1024
        for (f = 8; f <= NF; ++f) printf " %s", $f
        printf ")\n" }'
      ;;
    *) echo "$name, run $run: $line" ;;
  esac
}

# median NAME COLUMN DIVISOR: the median of one column of NAME's runs (the
# column as in the one-run line, after the name).
median() {
  awk -v n="$1" '$1 == n' "$results" | sort -n -k "$(($2 + 1))" | awk -v c="$(($2 + 1))" -v d="$3" '
    { v[NR] = $c / d }
    END { if (NR == 0) exit; printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# summary NAME COLUMN LABEL DIVISOR FORMAT
summary() {
  awk -v n="$1" '$1 == n' "$results" | sort -n -k "$(($2 + 1))" |
    awk -v c="$(($2 + 1))" -v label="$3" -v d="$4" -v fmt="$5" '
    { v[NR] = $c / d }
    END {
      if (NR == 0) exit
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s: median " fmt ", min " fmt ", max " fmt " over %d runs\n", label, m, v[1], v[NR], NR
    }'
}

summaries() {  # NAME
  summary "$1" 4 "start to first paint (ms)" 1 "%.0f"
  summary "$1" 7 "proportional memory (MB)" 1024 "%.1f"
  summary "$1" 6 "resident memory (MB)" 1024 "%.1f"
}

# sideBySide LABEL COLUMN DIVISOR UNIT
sideBySide() {
  b=$(median bare "$2" "$3")
  a=$(median shell "$2" "$3")
  awk -v label="$1" -v b="$b" -v a="$a" -v unit="$4" 'BEGIN {
    if (b == "" || a == "") { printf "%-26s no complete runs\n", label; exit }
    printf "%-26s %10.1f %-3s %10.1f %-3s %9.2fx\n", label, b, unit, a, unit, a / b }'
}

bare_page=$(dirname "$bare")/bare-page/index.html
i=1
while [ "$i" -le "$runs" ]; do
  case $mode in
    app) measureOnce shell "$i" "$desktop" ;;
    bare) measureOnce bare "$i" "$bare" "$bare_page" ;;
    compare)
      measureOnce bare "$i" "$bare" "$bare_page"
      measureOnce shell "$i" "$desktop"
      ;;
  esac
  i=$((i + 1))
done

case $mode in
  app) summaries shell ;;
  bare) summaries bare ;;
  compare)
    printf "%-26s %14s %14s %10s\n" "medians of $runs runs each" "bare window" "shell" "shell/bare"
    sideBySide "start to first paint" 4 1 ms
    sideBySide "window built" 2 1 ms
    sideBySide "page loaded" 3 1 ms
    sideBySide "proportional memory" 7 1024 MB
    sideBySide "resident memory" 6 1024 MB
    ;;
esac
