#!/usr/bin/env bash
# Start-up time of Korvale, measured as a user meets it: from exec of `korvale` (the launcher, which
# finds nobody running and becomes the application beside it) to the first main window on
# screen, on a real X server (Xvfb), with a settled defaults file (first run done). Korvale exits by
# itself once the window is exposed (KORVALE_EXIT_AFTER_FIRST_WINDOW=1), so the whole process is
# timed, tear-down included, and apart from it the time to the first frame itself (~frame), which the
# program prints when its frame is painted. Beside it, in the same rounds with the order turned every round:
# bench_startup_floor, an empty Qt main window that exits the same way (the floor any Qt Widgets
# program stands on), the application started directly (korvale-app, without the launcher), pcmanfm-qt when it is installed (killed once its window is mapped), and
# optionally the Korvale of another build (BASELINE=other-build-dir) to compare two commits, and
# with FLOOR_PLUS=1 bench_startup_floor_plus, the same empty window loading Korvale's shared
# libraries and looking its window icon up in the icon theme (the floor under Korvale in particular).
# Each round prints its times (bench/lib/rounds.sh); the end prints per-round ratios (min / median /
# max) against the floor and the peak RSS of each Korvale at its first window. Also timed: a later `korvale DIR`
# handing a folder to the running one (the launcher's hand-over; with BASELINE, the baseline's too).
#
# Usage: bench/startup/run.sh [build-dir]   (ROUNDS=20; needs Xvfb, xwininfo and GNU time;
#        cmake --build BUILD --target korvale bench_startup_floor bench_startup_floor_plus first)
set -euo pipefail

BUILD_DIR=${1:-build}
ROUNDS=${ROUNDS:-20}
# The build writes down where it put the binary (src/CMakeLists.txt).
binary_of() {
  [ -f "$1/korvale-binary" ] || { echo "no $1/korvale-binary: configure and build $1 first" >&2; exit 1; }
  realpath "$(cat "$1/korvale-binary")"
}
BIN=$(binary_of "$BUILD_DIR")
FLOOR=$(realpath "$BUILD_DIR/bench/startup/bench_startup_floor")
BASE_BIN=""
[ -n "${BASELINE:-}" ] && BASE_BIN=$(binary_of "$BASELINE")
[ -x "$BIN" ] || { echo "no korvale binary at $BIN: build it first" >&2; exit 1; }
[ -x "$FLOOR" ] || { echo "no $FLOOR: build the bench_startup_floor target first" >&2; exit 1; }
FLOOR_PLUS_BIN=""
if [ "${FLOOR_PLUS:-0}" = 1 ]; then
  FLOOR_PLUS_BIN=$(realpath "$BUILD_DIR/bench/startup/bench_startup_floor_plus")
  [ -x "$FLOOR_PLUS_BIN" ] || { echo "no $FLOOR_PLUS_BIN: build the bench_startup_floor_plus target first" >&2; exit 1; }
fi
for tool in Xvfb xwininfo /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps)" >&2; exit 1; }
done
PCMANFM=$(command -v pcmanfm-qt || true)

work=$(mktemp -d)
xvfb_pid=""
primary_pid=""
cleanup() {
  [ -n "$primary_pid" ] && kill "$primary_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private home with the first run done, so every start opens the main window directly.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Korvale" "$XDG_RUNTIME_DIR" "$HOME/Music"
chmod 700 "$XDG_RUNTIME_DIR"
echo '{"hasCompletedFirstRunSetup": true}' > "$XDG_CONFIG_HOME/Korvale/defaults.json"

# Xvfb picks a free display and writes its number to fd 3.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

source "$(dirname "$0")/../lib/rounds.sh"

# Milliseconds from exec to exit of a program that ends by itself at its first frame, its peak RSS
# at that frame (MB) and the processor time it took (user + system, ms): on a loaded machine the
# wall time mostly measures the wait for a core, the processor time what the start itself costs.
# Also the milliseconds from exec to the first frame itself (~frame): each program prints the wall
# clock once its first frame is painted and flushed, so the tear-down after it (korvale's windows,
# panes and models freed; the empty window has next to nothing to free) is left out of that figure.
time_self_exiting() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M %U %S" -o "$work/rss" env KORVALE_EXIT_AFTER_FIRST_WINDOW=1 "$@" >"$work/out" 2>/dev/null ||
    { echo "failed: $*" >&2; return 1; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  awk -v a="$start" '$1 == "first-frame-at" && !seen++ { printf "~frame %.1f\n", ($2 - a) * 1000 }' "$work/out"
  awk '{ printf "~rss-MB %.1f\n~cpu-ms %.0f\n", $1 / 1024, ($2 + $3) * 1000 }' "$work/rss"
}

# pcmanfm-qt does not exit by itself: from exec until its window is mapped, then it is killed.
time_pcmanfm() {
  local start end pid
  start=$EPOCHREALTIME
  "$PCMANFM" "$HOME" >/dev/null 2>&1 &
  pid=$!
  until xwininfo -root -tree 2>/dev/null | grep -q '"pcmanfm-qt"'; do sleep 0.002; done
  end=$EPOCHREALTIME
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
}

sides=(floor korvale)
# The application started directly, without the launcher in front of it: what the launcher adds to a
# first start is korvale against it, in the same rounds.
APP_BIN="$(dirname "$BIN")/korvale-app"
[ -x "$APP_BIN" ] && sides+=(application) || APP_BIN=""
[ -n "$BASE_BIN" ] && sides+=(baseline)
[ -n "$FLOOR_PLUS_BIN" ] && sides+=(floorplus)
[ -n "$PCMANFM" ] && sides+=(pcmanfm)
run_side() {
  case "$1" in
    korvale) time_self_exiting "$BIN" ;;
    application) time_self_exiting "$APP_BIN" ;;
    baseline) time_self_exiting "$BASE_BIN" ;;
    floor) time_self_exiting "$FLOOR" ;;
    floorplus) time_self_exiting "$FLOOR_PLUS_BIN" ;;
    pcmanfm) time_pcmanfm ;;
  esac
}

echo "korvale: $BIN"
[ -n "$APP_BIN" ] && echo "application without the launcher: $APP_BIN"
[ -n "$BASE_BIN" ] && echo "baseline: $BASE_BIN"
[ -n "$PCMANFM" ] && echo "pcmanfm-qt: $PCMANFM" || echo "pcmanfm-qt: not installed, left out"
echo "display: $DISPLAY (Xvfb)"
extra="korvale:~frame/floor:~frame korvale:~cpu-ms/floor:~cpu-ms"
[ -n "$APP_BIN" ] && extra+=" korvale/application korvale:~cpu-ms/application:~cpu-ms"
[ -n "$PCMANFM" ] && extra+=" korvale/pcmanfm korvale:~frame/pcmanfm"
[ -n "$BASE_BIN" ] && extra+=" korvale/baseline korvale:~frame/baseline:~frame baseline:~cpu-ms/floor:~cpu-ms korvale:~cpu-ms/baseline:~cpu-ms"
[ -n "$FLOOR_PLUS_BIN" ] && extra+=" korvale/floorplus floorplus:~frame/floor:~frame floorplus:~cpu-ms/floor:~cpu-ms"
WARMUP=2 EXTRA_RATIOS="$extra" rounds_run "first window on screen (ms)" "$ROUNDS" run_side "${sides[@]}"

# A running Korvale, then later starts that hand it a folder and exit: korvale's launcher and, with
# BASELINE, the baseline's korvale, handing over to the same running one in the same rounds.
"$BIN" >/dev/null 2>&1 &
primary_pid=$!
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/korvale-$(id -u).socket" ] && break; sleep 0.05; done
handover_side() {
  case "$1" in
    korvale) time_ms "$BIN" "$HOME/Music" ;;
    baseline) time_ms "$BASE_BIN" "$HOME/Music" ;;
  esac
}
handover_sides=(korvale)
[ -n "$BASE_BIN" ] && handover_sides=(baseline korvale)
WARMUP=2 EXTRA_RATIOS="" rounds_run "korvale DIR handed to the running instance (ms)" "$ROUNDS" handover_side \
  "${handover_sides[@]}"
