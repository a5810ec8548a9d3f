#!/usr/bin/env bash
# Lists a folder of 100,000 files with FolderListing::listLocalContents and with
# `find DIR -maxdepth 1 -printf '%s %T@ %y\n'` in the same rounds (bench/lib/rounds.sh), both as
# whole processes, and reports time and memory.
#   bench/listing/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-listing}
BIN="$BUILD/bench/listing/bench_listing"
ROUNDS=${3:-10}
COUNT=100000
source "$(dirname "$0")/../lib/rounds.sh"
[ -x "$BIN" ] || { echo "build the bench_listing target first ($BIN)" >&2; exit 1; }

# Two shapes: names with the usual endings, and names without any (a mail folder, an object store).
make_folder() {  # folder, with-endings (1/0)
  local dir=$1
  [ -d "$dir" ] && [ "$(find "$dir" -maxdepth 1 -type f | wc -l)" -eq $COUNT ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$dir" "$2" $COUNT <<'PY'
import os, sys
d, endings, n = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3])
exts = ["txt", "pdf", "jpg", "png", "cpp", "h", "md", "json", "mp3", "zip"]
for i in range(n):
    name = f"file_{i:06d}.{exts[i % 10]}" if endings else f"msg{i:06d}"
    with open(os.path.join(d, name), "wb") as f:
        f.write(b"x" * (i % 100 + 1))
PY
}
make_folder "$WORK/endings" 1
make_folder "$WORK/no-endings" 0

side() {  # find | korvale, on $dir
  case $1 in
    find) time_ms find "$dir" -maxdepth 1 -printf '%s %T@ %y\n' ;;
    korvale) time_ms "$BIN" "$dir" --once ;;
  esac
}
for shape in endings no-endings; do
  dir="$WORK/$shape"
  rounds_run "$shape: $COUNT files, whole processes (ms)" "$ROUNDS" side find korvale
  echo "-- in one process, $ROUNDS listings (no start-up):"
  "$BIN" "$dir" "$ROUNDS"
  echo "-- peak memory:"
  for cmd in "find $dir -maxdepth 1 -printf %s_%T@_%y\n" "$BIN $dir --once"; do
    # shellcheck disable=SC2086
    rss=$(/usr/bin/time -f '%M' $cmd 2>&1 >/dev/null | tail -1)
    echo "   ${cmd%% *}: ${rss} KiB"
  done
done
