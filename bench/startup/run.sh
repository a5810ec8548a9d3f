#!/usr/bin/env bash
# Start-up time of Korvale, measured as a user meets it: from exec to the first main window on
# screen, on a real X server (Xvfb), with a settled defaults file (first run done). Korvale exits by
# itself once the window is exposed (KORVALE_EXIT_AFTER_FIRST_WINDOW=1), so the whole process is
# timed, tear-down included. Beside it runs bench_startup_floor, an empty Qt main window that exits
# the same way: the floor that any Qt Widgets program stands on. Also timed: a later `korvale DIR`
# handing a folder to the running one.
#
# Usage: bench/startup/run.sh [build-dir]   (RUNS=30 by default; needs hyperfine and Xvfb;
#        cmake --build BUILD --target korvale bench_startup_floor first)
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${RUNS:-30}
# The build writes down where it put the binary (src/CMakeLists.txt).
[ -f "$BUILD_DIR/korvale-binary" ] || { echo "no $BUILD_DIR/korvale-binary: configure and build $BUILD_DIR first" >&2; exit 1; }
BIN=$(realpath "$(cat "$BUILD_DIR/korvale-binary")")
FLOOR=$(realpath "$BUILD_DIR/bench/startup/bench_startup_floor")
[ -x "$BIN" ] || { echo "no korvale binary at $BIN: build it first" >&2; exit 1; }
[ -x "$FLOOR" ] || { echo "no $FLOOR: build the bench_startup_floor target first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (scripts/install-deps)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed (scripts/install-deps)" >&2; exit 1; }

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

echo "korvale: $BIN"
echo "display: $DISPLAY (Xvfb), runs: $RUNS"

hyperfine --warmup 3 --runs "$RUNS" -N \
  --export-markdown "$work/startup.md" \
  -n "korvale: start to first main window" "env KORVALE_EXIT_AFTER_FIRST_WINDOW=1 $BIN" \
  -n "floor: empty Qt main window" "$FLOOR"

# A running Korvale, then later starts that hand it a folder and exit.
"$BIN" >/dev/null 2>&1 &
primary_pid=$!
for _ in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/korvale-$(id -u).socket" ] && break; sleep 0.05; done
hyperfine --warmup 3 --runs "$RUNS" -N --export-markdown "$work/handover.md" \
  -n "korvale DIR handed to the running instance" "$BIN $HOME/Music"

echo
cat "$work/startup.md"
tail -n +3 "$work/handover.md"
