#!/bin/sh
# Measures the desktop shell's start-up time and memory, the way the
# end-to-end test reports them, but on calvero-desktop itself:
#
#   start to first paint: from the moment this script starts the executable
#     to the moment the frame (header and matter list) has been painted, two
#     animation frames after it appeared in the document, as the page's clock
#     tells. The shell reports its milestones when CALVERO_STARTUP_REPORT is
#     set (desktop_app.h); "window built" and "page loaded" are printed too.
#   memory: 1.5 s after that paint, the proportional set size (Pss in
#     /proc/PID/smaps_rollup: shared pages counted once across processes) of
#     the shell and every process it started (the web and network processes,
#     the sandbox's helpers), summed; the resident size is printed beside it.
#
# Each run is a first start: a new temporary home and data folder, on a
# virtual X display (Xvfb) inside a session bus of its own, opened on the
# sample workspace. Not a test: it judges nothing and CTest does not run it.
# On a shared machine the times vary with its load; compare medians of runs
# made close together.
#
#   measure.sh [CALVERO_DESKTOP] [RUNS]
#     CALVERO_DESKTOP  the executable; build/shell/desktop/calvero-desktop
#                      under the repository by default
#     RUNS             how many starts; 5 by default
set -eu

here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-$here/../../build/shell/desktop/calvero-desktop}
runs=${2:-5}

# One run, inside the virtual display and session bus: prints one line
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
  "$exe" >"$root/out" 2>"$root/err" &
  pid=$!
  waited=0
  while ! grep -q '^calvero-startup frame-painted ' "$root/out"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "failed: the shell ended: $(grep -v 'fd limit' "$root/err" | tail -n 1)"
      pid=
      exit 0
    fi
    if [ "$waited" -ge 600 ]; then echo "failed: no frame painted within 60 s"; exit 0; fi
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 1.5
  # The shell and its descendants, by parent.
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

for tool in Xvfb xvfb-run xauth dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed (scripts/install-deps installs it)" >&2
    exit 1
  fi
done
if [ ! -x "$exe" ]; then
  echo "no executable at $exe: build the calvero-desktop target first" >&2
  exit 1
fi
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")

unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_DOCUMENTS_DIR XDG_DOWNLOAD_DIR XDG_DESKTOP_DIR \
      WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS
export GTK_A11Y=none NO_AT_BRIDGE=1 GDK_BACKEND=x11

results=$(mktemp "${TMPDIR:-/tmp}/calvero-measure-results.XXXXXX")
trap 'rm -f "$results"' EXIT INT TERM
i=1
while [ "$i" -le "$runs" ]; do
  line=$(CALVERO_MEASURE_ONE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
           "$here/measure.sh" "$exe" 2>/dev/null | grep -E '^(paint|failed)' || echo "failed: no result")
  case $line in
    paint*)
      echo "$line" >>"$results"
      echo "$line" | awk -v i="$i" '{
        printf "run %d: first paint %d ms (window built %d ms, page loaded %d ms); %.1f MB proportional, %.1f MB resident (MB each:", i, $4, $2, $3, $7 / 1024, $6 / 1024
        for (f = 8; f <= NF; ++f) printf " %s", $f
        printf ")\n" }'
      ;;
    *) echo "run $i: $line" ;;
  esac
  i=$((i + 1))
done

summary() {  # column, label, unit divisor, format
  sort -n -k "$1" "$results" | awk -v c="$1" -v label="$2" -v d="$3" -v fmt="$4" '
    { v[NR] = $c / d }
    END {
      if (NR == 0) exit
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%s: median " fmt ", min " fmt ", max " fmt " over %d runs\n", label, m, v[1], v[NR], NR
    }'
}
summary 4 "start to first paint (ms)" 1 "%.0f"
summary 7 "proportional memory (MB)" 1024 "%.1f"
summary 6 "resident memory (MB)" 1024 "%.1f"
