#!/usr/bin/env bash
# A folder of 100,000 files shown in a real pane (bench_pane), beside the listing alone
# (bench_listing) and `find DIR -maxdepth 1 -printf '%s %T@ %y\n'`, in one run, warm cache.
#   bench/pane/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
# Two folders: the usual name endings, and one where two fifths of the names have several dots
# ("backup.17.tar.gz", "v1.17.3.log") or none ("notes000017", "Makefile_17").
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-pane}
ROUNDS=${3:-7}
PANE="$BUILD/bench/pane/bench_pane"
LISTING="$BUILD/bench/listing/bench_listing"
COUNT=100000
for bin in "$PANE" "$LISTING"; do
  [ -x "$bin" ] || { echo "build the benches first (make bench, or the bench_pane and bench_listing targets): $bin" >&2; exit 1; }
done

make_folder() {  # folder, shape (endings/mixed)
  local dir=$1
  [ -d "$dir" ] && [ "$(find "$dir" -maxdepth 1 -type f | wc -l)" -eq $COUNT ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$dir" "$2" $COUNT <<'PY'
import os, sys
d, shape, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
exts = ["txt", "pdf", "jpg", "png", "cpp", "h", "md", "json", "mp3", "zip"]
def name(i):
    if shape == "endings" or i % 10 < 6:
        return f"file_{i:06d}.{exts[i % 10]}"
    return [f"backup.{i}.tar.gz", f"v1.{i}.3.log", f"notes{i:06d}", f"Makefile_{i}"][i % 10 - 6]
for i in range(n):
    with open(os.path.join(d, name(i)), "wb") as f:
        f.write(b"x" * (i % 100 + 1))
PY
}
make_folder "$WORK/endings" endings
make_folder "$WORK/mixed" mixed

for shape in endings mixed; do
  dir="$WORK/$shape"
  echo "== $shape: $COUNT files"
  # Whole processes: find, the listing alone, and a pane that starts, shows the folder and exits.
  hyperfine -N -w 2 -r "$ROUNDS" --export-json "$WORK/$shape.json" \
    "find $dir -maxdepth 1 -printf '%s %T@ %y\n'" \
    "$LISTING $dir --once" \
    "$PANE $dir --once" | grep -E 'Time|±|^Benchmark'
  echo "-- in one process, medians of $ROUNDS (after one warm-up):"
  "$LISTING" "$dir" "$ROUNDS"
  "$PANE" "$dir" "$ROUNDS" | tail -2
  python3 - "$WORK/$shape.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
find, listing, pane = (sorted(x["times"])[len(x["times"]) // 2] * 1000 for x in r)
print(f"-- process medians: find {find:.0f} ms  listing {listing:.0f} ms ({listing / find:.2f}x)  "
      f"pane {pane:.0f} ms ({pane / find:.2f}x)")
PY
  echo "-- peak memory:"
  for cmd in "find $dir -maxdepth 1 -printf %s_%T@_%y\n" "$LISTING $dir --once" "$PANE $dir --once"; do
    # shellcheck disable=SC2086
    rss=$(/usr/bin/time -f '%M' $cmd 2>&1 >/dev/null | tail -1)
    echo "   ${cmd%% *}: ${rss} KiB"
  done
done
