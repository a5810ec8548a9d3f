#!/usr/bin/env bash
# Lists a folder of 100,000 files with FileItem::listLocalContents and with
# `find DIR -maxdepth 1 -printf '%s %T@ %y\n'` in the same run, and reports time and memory.
#   bench/listing/run.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-listing}
BIN="$BUILD/bench/listing/bench_listing"
COUNT=100000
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

for shape in endings no-endings; do
  dir="$WORK/$shape"
  echo "== $shape: $COUNT files"
  hyperfine -N -w 2 -r 10 \
    "find $dir -maxdepth 1 -printf '%s %T@ %y\n'" \
    "$BIN $dir --once"
  echo "-- in one process (no start-up):"
  "$BIN" "$dir" 10
  echo "-- peak memory:"
  for cmd in "find $dir -maxdepth 1 -printf %s_%T@_%y\n" "$BIN $dir --once"; do
    # shellcheck disable=SC2086
    rss=$(/usr/bin/time -f '%M' $cmd 2>&1 >/dev/null | tail -1)
    echo "   ${cmd%% *}: ${rss} KiB"
  done
done
