#!/usr/bin/env bash
# The Connection Manager window with 500 saved connections until its list is painted, beside a bare
# QListWidget window of as many rows, on a real X server (Xvfb) when there is one, else offscreen.
# The process runs without a session bus, so that any keychain call would show in the count.
#
# Usage: bench/connections/run.sh [build-dir] [connections] [rounds]
#        (cmake --build BUILD --target bench_connection_window first)
set -euo pipefail
BUILD_DIR=${1:-build}
BIN=$(realpath "$BUILD_DIR/bench/connections/bench_connection_window")
[ -x "$BIN" ] || { echo "no $BIN: build the bench_connection_window target first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME"
unset DBUS_SESSION_BUS_ADDRESS
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "$BIN" "${2:-500}" "${3:-15}"
else
  QT_QPA_PLATFORM=offscreen "$BIN" "${2:-500}" "${3:-15}"
fi
