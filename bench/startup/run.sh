#!/usr/bin/env bash
# Start-up time of Korvale, measured as a user meets it: from exec of `korvale` (the launcher, which
# finds nobody running and becomes the application beside it) to the first main window on
# screen, on a real X server (Xvfb), with a settled defaults file (first run done). Korvale exits by
# itself once the window is exposed (KORVALE_EXIT_AFTER_FIRST_WINDOW=1), so the whole process is
# timed, tear-down included, and apart from it the time to the first frame itself (~frame), which the
# program prints when its frame is painted. Beside it, in the same rounds with the order turned every round:
# bench_startup_floor, an empty Qt main window that exits the same way (the floor any Qt Widgets
# program stands on), the application started directly (korvale-app, without the launcher), pcmanfm-qt when it is installed (ended once it has drawn), and
# optionally the Korvale of another build (BASELINE=other-build-dir) to compare two commits, and
# with FLOOR_PLUS=1 bench_startup_floor_plus, the same empty window loading Korvale's shared
# libraries and looking its window icon up in the icon theme (the floor under Korvale in particular).
# Every side is also timed to its first drawing on the X server (~drawn), the same way for all:
# bench_first_drawing starts it and watches the screen through the X DAMAGE extension, asleep until
# the server reports the first change (nothing polls beside the program on its cores).
# Each round prints its times (bench/lib/rounds.sh); the end prints per-round ratios (min / median /
# max) against the floor and the peak RSS of each Korvale at its first window; WHOLE=1 adds korvale and the
# floor timed to their last drawing (see time_whole). Also timed: a later `korvale DIR` handing a folder to
# the running one, to the launcher's end and to the running one's drawing (with BASELINE, the baseline's too).
#
# Usage: bench/startup/run.sh [build-dir]   (ROUNDS=20; HANDOVER_FILES=N; needs Xvfb and GNU time; cmake --build BUILD
#        --target korvale bench_startup_floor bench_startup_floor_plus bench_first_drawing first)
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
DRAWN=$(realpath "$BUILD_DIR/bench/startup/bench_first_drawing")
[ -x "$DRAWN" ] || { echo "no $DRAWN: build the bench_first_drawing target first" >&2; exit 1; }
BASE_BIN=""
[ -n "${BASELINE:-}" ] && BASE_BIN=$(binary_of "$BASELINE")
[ -x "$BIN" ] || { echo "no korvale binary at $BIN: build it first" >&2; exit 1; }
[ -x "$FLOOR" ] || { echo "no $FLOOR: build the bench_startup_floor target first" >&2; exit 1; }
FLOOR_PLUS_BIN=""
if [ "${FLOOR_PLUS:-0}" = 1 ]; then
  FLOOR_PLUS_BIN=$(realpath "$BUILD_DIR/bench/startup/bench_startup_floor_plus")
  [ -x "$FLOOR_PLUS_BIN" ] || { echo "no $FLOOR_PLUS_BIN: build the bench_startup_floor_plus target first" >&2; exit 1; }
fi
for tool in Xvfb dbus-daemon /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps)" >&2; exit 1; }
done
PCMANFM=$(command -v pcmanfm-qt || true)

work=$(mktemp -d)
xvfb_pid=""
primary_pid=""
bus_pid=""
cleanup() {
  [ -n "$primary_pid" ] && kill "$primary_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private home with the first run done, so every start opens the main window directly.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/Korvale" "$XDG_RUNTIME_DIR" "$HOME/Music" "$HOME/Documents"
# HANDOVER_FILES=N: the two folders handed over hold N small files each (empty otherwise).
for folder in "$HOME/Music" "$HOME/Documents"; do
  for ((i = 1; i <= ${HANDOVER_FILES:-0}; i++)); do printf 'file %d\n' "$i" >"$folder/file-$i.txt"; done
done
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
# A session bus of its own, as a desktop session has one: without it every side's D-Bus client would
# start dbus-launch at each start to look for one on the display (several ms, on the measured cores).
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
bus_pid=$(sed -n 2p <<<"$bus")

source "$(dirname "$0")/../lib/rounds.sh"

# Milliseconds from exec to exit of a program that ends by itself at its first frame, its peak RSS
# at that frame (MB) and the processor time it took (user + system, ms): on a loaded machine the
# wall time mostly measures the wait for a core, the processor time what the start itself costs.
# Also the milliseconds from exec to the first frame itself (~frame): each program prints the wall
# clock once its first frame is painted and flushed, so the tear-down after it (korvale's windows,
# panes and models freed; the empty window has next to nothing to free) is left out of that figure.
# And from exec to its first drawing as the X server saw it (~drawn, see bench_first_drawing): the
# same end point for every side, taken outside the program.
time_self_exiting() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f "%M %U %S" -o "$work/rss" "$DRAWN" env KORVALE_EXIT_AFTER_FIRST_WINDOW=1 "$@" >"$work/out" \
    2>/dev/null || { echo "failed: $*" >&2; return 1; }
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", (b - a) * 1000 }'
  awk -v a="$start" '$1 == "first-frame-at" && !seen++ { printf "~frame %.1f\n", ($2 - a) * 1000 }' "$work/out"
  awk -v a="$start" '$1 == "first-drawing-at" { printf "~drawn %.1f\n", ($2 - a) * 1000 }' "$work/out"
  awk '{ printf "~rss-MB %.1f\n~cpu-ms %.0f\n", $1 / 1024, ($2 + $3) * 1000 }' "$work/rss"
}

# pcmanfm-qt does not exit by itself: from exec until it has drawn, then it is ended; its ~drawn
# is its only figure.
time_pcmanfm() {
  local start
  start=$EPOCHREALTIME
  "$DRAWN" --kill "$PCMANFM" "$HOME" >"$work/out" 2>/dev/null || { echo "failed: pcmanfm-qt" >&2; return 1; }
  awk -v a="$start" '$1 == "first-drawing-at" { printf "%.1f\n~drawn %.1f\n", ($2 - a) * 1000, ($2 - a) * 1000 }' \
    "$work/out"
}

# With WHOLE=1, korvale and the floor once more each, left running until nothing has drawn for 300
# ms, then ended: from exec to their last drawing (the window drawn whole, after the first frame's
# later parts), ~drawn their first.
time_whole() {
  local start
  start=$EPOCHREALTIME
  "$DRAWN" --kill --settle 300 "$@" >"$work/out" 2>/dev/null || { echo "failed: $*" >&2; return 1; }
  awk -v a="$start" '$1 == "last-drawing-at" { printf "%.1f\n", ($2 - a) * 1000 }
    $1 == "first-drawing-at" { printf "~drawn %.1f\n", ($2 - a) * 1000 }' "$work/out"
}

sides=(floor korvale)
[ "${WHOLE:-0}" = 1 ] && sides+=(floor-whole korvale-whole)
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
    korvale-whole) time_whole "$BIN" ;;
    floor-whole) time_whole "$FLOOR" ;;
  esac
}

echo "korvale: $BIN"
[ -n "$APP_BIN" ] && echo "application without the launcher: $APP_BIN"
[ -n "$BASE_BIN" ] && echo "baseline: $BASE_BIN"
[ -n "$PCMANFM" ] && echo "pcmanfm-qt: $PCMANFM" || echo "pcmanfm-qt: not installed, left out"
echo "display: $DISPLAY (Xvfb), session bus: $DBUS_SESSION_BUS_ADDRESS"
extra="korvale:~drawn/floor:~drawn korvale:~frame/floor:~frame korvale:~cpu-ms/floor:~cpu-ms"
[ -n "$APP_BIN" ] && extra+=" korvale/application application:~drawn/floor:~drawn korvale:~cpu-ms/application:~cpu-ms"
[ -n "$PCMANFM" ] && extra+=" korvale:~drawn/pcmanfm:~drawn"
[ -n "$BASE_BIN" ] && extra+=" korvale/baseline korvale:~drawn/baseline:~drawn korvale:~frame/baseline:~frame baseline:~drawn/floor:~drawn baseline:~cpu-ms/floor:~cpu-ms korvale:~cpu-ms/baseline:~cpu-ms"
[ "${WHOLE:-0}" = 1 ] && extra+=" korvale-whole/floor-whole korvale-whole/korvale-whole:~drawn"
[ -n "$FLOOR_PLUS_BIN" ] && extra+=" korvale/floorplus floorplus:~frame/floor:~frame floorplus:~cpu-ms/floor:~cpu-ms"
WARMUP=2 EXTRA_RATIOS="$extra" rounds_run "first window on screen (ms)" "$ROUNDS" run_side "${sides[@]}"

# A running Korvale, then later starts that hand it a folder and exit: korvale's launcher and, with
# BASELINE, the baseline's korvale, handing over to the same running one in the same rounds.
"$BIN" >/dev/null 2>&1 &
primary_pid=$!
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/korvale-$(id -u).socket" ] && break; sleep 0.05; done
# Each hand-over is timed three ways from exec: the launcher's own end (the bare figure), the running
# Korvale's first drawing for it (~drawn) and its last before 150 ms without any (~whole: the new tab
# drawn whole), all by bench_first_drawing. Beside them the processor time the running Korvale
# spent on it (~primary-cpu-ms: the time on a core of its threads, from the scheduler's nanosecond
# counts, over the same span; threads that end meanwhile are not counted): at this load the wall
# time is mostly the launcher's start and the wait for a core.
# Each hand-over names the folder the running one does not show (Music and Documents in turn), as a
# user's `korvale DIR` mostly does: the window changes folder.
# Beside each hand-over, the floor under it on this machine: /bin/true started the same way (by
# bench_first_drawing, from the same shell), just before, to its end (~floor); ~beyond-floor is the
# hand-over drawn whole less that floor, the part a launcher and the running Korvale add to any
# program's start. In a virtual machine a start alone can take 10-25 ms.
primary_cpu_ns() { cat /proc/"$primary_pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }
handovers=0
time_handover() {
  local start cpu_before folder
  folder="$HOME/Music"
  [ $((handovers++ % 2)) = 1 ] && folder="$HOME/Documents"
  start=$EPOCHREALTIME
  "$DRAWN" --after-exit 0 /bin/true "$folder" >"$work/floor" 2>/dev/null || true
  local floor
  floor=$(awk -v a="$start" '$1 == "ended-at" { printf "%.1f", ($2 - a) * 1000 }' "$work/floor")
  cpu_before=$(primary_cpu_ns)
  start=$EPOCHREALTIME
  "$DRAWN" --settle 150 --after-exit 2000 "$1" "$folder" >"$work/out" 2>/dev/null ||
    { echo "failed: $1 $folder" >&2; return 1; }
  awk -v a="$start" '$1 == "ended-at" { printf "%.1f\n", ($2 - a) * 1000 }
    $1 == "first-drawing-at" { printf "~drawn %.1f\n", ($2 - a) * 1000 }
    $1 == "last-drawing-at" { printf "~whole %.1f\n", ($2 - a) * 1000 }' "$work/out"
  awk -v a="$start" -v floor="$floor" '$1 == "last-drawing-at" && floor != "" {
      printf "~floor %.1f\n~beyond-floor %.1f\n", floor, ($2 - a) * 1000 - floor }' "$work/out"
  awk -v a="$cpu_before" -v b="$(primary_cpu_ns)" 'BEGIN { printf "~primary-cpu-ms %.2f\n", (b - a) / 1e6 }'
}
handover_side() {
  case "$1" in
    korvale) time_handover "$BIN" ;;
    baseline) time_handover "$BASE_BIN" ;;
  esac
}
handover_sides=(korvale)
[ -n "$BASE_BIN" ] && handover_sides=(baseline korvale)
handover_extra=""
[ -n "$BASE_BIN" ] && handover_extra="korvale:~drawn/baseline:~drawn korvale:~whole/baseline:~whole"
WARMUP=2 EXTRA_RATIOS="$handover_extra" rounds_run "korvale DIR handed to the running instance (ms)" "$ROUNDS" handover_side \
  "${handover_sides[@]}"
