#!/usr/bin/env bash
# The settings window opened on Cloud Accounts (three keyring look-ups) beside `secret-tool lookup`
# of the same three items, in one process, inside a private D-Bus session with a throw-away
# gnome-keyring (tests/run-with-keyring), offscreen.
#   bench/settings/run.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-15}
src=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/settings/bench_settings
[ -x "$bench" ] || { echo "build bench_settings first: cmake --build $build --target bench_settings" >&2; exit 1; }
command -v secret-tool >/dev/null || { echo "secret-tool is needed (scripts/install-deps)" >&2; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A private home: the defaults file of the bench's Korvale is not the user's.
export HOME=$home XDG_CONFIG_HOME=$home/.config QT_QPA_PLATFORM=offscreen
exec bash "$src/tests/run-with-keyring" "$bench" "$rounds"
