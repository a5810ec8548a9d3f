#!/usr/bin/env bash
# Folder sync next to rsync, whole processes, warm cache, in the same rounds with the order turned
# every round (bench/lib/rounds.sh), the disk synced before each side (no side meets the writeback
# of the copy before it):
#  - scan and plan of two equal trees of 100,000 files (bench_sync scan) against `rsync -rn`;
#  - the same comparing contents (bench_sync scan-checksum) against `rsync -rnc`;
#  - a run copying 20,000 small files into an empty folder (bench_sync run) against `rsync -a`.
#   bench/sync/run.sh [BUILD_DIR] [WORK_DIR]      ROUNDS=n sets the rounds (9)
# BEFORE=/path/to/an/older/bench_sync adds that build to the same rounds, for before-and-after
# figures under the same load.
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-sync}
BIN="$BUILD/bench/sync/bench_sync"
[ -x "$BIN" ] || { echo "build the bench_sync target first ($BIN)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync is needed (scripts/install-deps)" >&2; exit 1; }

if [ ! -f "$WORK/.complete" ]; then
  rm -rf "$WORK" && mkdir -p "$WORK"
  # Equal trees: 100 folders of 10 subfolders of 100 files each side, the same times. The copy
  # source: 20 folders of 1,000 files of a few hundred bytes.
  python3 - "$WORK" <<'PY'
import os, sys
root = sys.argv[1]
for side in ("left", "right"):
    for a in range(100):
        for b in range(10):
            d = os.path.join(root, side, f"dir{a:03d}", f"sub{b}")
            os.makedirs(d, exist_ok=True)
            for c in range(100):
                path = os.path.join(d, f"file{c:03d}.dat")
                with open(path, "wb") as f:
                    f.write(b"x" * ((a * 10 + b + c) % 50 + 1))
                os.utime(path, (1700000000, 1700000000))
for a in range(20):
    d = os.path.join(root, "small", f"dir{a:02d}")
    os.makedirs(d, exist_ok=True)
    for c in range(1000):
        with open(os.path.join(d, f"note{c:04d}.txt"), "wb") as f:
            f.write(b"y" * (200 + c % 300))
PY
  touch "$WORK/.complete"
fi

L="$WORK/left"; R="$WORK/right"; S="$WORK/small"
ROUNDS=${ROUNDS:-9}
echo "== what each finds"
"$BIN" scan "$L" "$R"
"$BIN" scan-checksum "$L" "$R"
echo "rsync -rn would send $(rsync -rn --out-format=%n "$L/" "$R/" | grep -vc '/$') files"
# A sync needs both folders to exist (a missing one fails the scan): each copy goes into a new empty one.
rm -rf "$WORK/copy" && mkdir "$WORK/copy" && "$BIN" run "$S" "$WORK/copy"
source "$(dirname "$0")/../lib/rounds.sh"
scan_side() {
  case $1 in
    rsync) time_ms rsync -rn "$L/" "$R/" ;;
    korvale) time_ms "$BIN" scan "$L" "$R" ;;
    before) time_ms "$BEFORE" scan "$L" "$R" ;;
  esac
}
checksum_side() {
  case $1 in
    rsync) time_ms rsync -rnc "$L/" "$R/" ;;
    korvale) time_ms "$BIN" scan-checksum "$L" "$R" ;;
  esac
}
sync_disk() { sync; }
# Each copy goes into a new empty folder, made before its side starts.
fresh_copy() { rm -rf "$WORK/copy-$1" && mkdir "$WORK/copy-$1" && sync; }
run_side() {
  case $1 in
    rsync) time_ms rsync -a "$S/" "$WORK/copy-rsync/" ;;
    korvale) time_ms "$BIN" run "$S" "$WORK/copy-korvale" ;;
    before) time_ms "$BEFORE" run "$S" "$WORK/copy-before" ;;
  esac
}
sides=(rsync korvale)
[ -n "${BEFORE:-}" ] && sides+=(before)
ROUND_PREP=sync_disk rounds_run "scan and plan, 100,000 equal files (ms)" "$ROUNDS" scan_side "${sides[@]}"
# An older build has no content comparison: these rounds are rsync's and this build's only.
ROUND_PREP=sync_disk rounds_run "scan and plan comparing contents, 100,000 equal files (ms)" "$ROUNDS" checksum_side rsync korvale
ROUND_PREP=fresh_copy rounds_run "run copying 20,000 small files (ms)" "$ROUNDS" run_side "${sides[@]}"
