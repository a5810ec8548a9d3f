#!/usr/bin/env bash
# Compares two trees of 50,000 files each (a few hundred differing; the size of the comparison's
# goal) with the comparison engine and with `rsync -rn --size-only --out-format=%n`, whole
# processes, warm cache, in the same rounds with the order turned every round (bench/lib/rounds.sh).
#   bench/compare/run.sh [BUILD_DIR] [WORK_DIR]
# ROUNDS=n sets the number of rounds (15); FILES=n the files of each tree, in thousands' steps
# (50000); BEFORE=/path/to/an/older/bench_compare adds that build to the rounds, for
# before-and-after figures under the same load.
set -euo pipefail
BUILD=${1:-build}
FILES=${FILES:-50000}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-compare}/$FILES
BIN="$BUILD/bench/compare/bench_compare"
[ -x "$BIN" ] || { echo "build the bench_compare target first ($BIN)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync is needed (scripts/install-deps)" >&2; exit 1; }

if [ ! -f "$WORK/.complete" ]; then
  rm -rf "$WORK" && mkdir -p "$WORK"
  # FILES/1000 folders of 10 subfolders of 100 files on each side; one file in 500 differs in
  # size, one in 1,000 exists only on the left and one in 1,000 only on the right.
  python3 - "$WORK" "$FILES" <<'PY'
import os, sys
root = sys.argv[1]
for side in ("left", "right"):
    for a in range(int(sys.argv[2]) // 1000):
        for b in range(10):
            d = os.path.join(root, side, f"dir{a:03d}", f"sub{b}")
            os.makedirs(d, exist_ok=True)
            for c in range(100):
                n = (a * 10 + b) * 100 + c
                if side == "left" and n % 1000 == 999: continue      # right only
                if side == "right" and n % 1000 == 998: continue     # left only
                size = n % 50 + 1
                if side == "right" and n % 500 == 7: size += 1      # different size
                with open(os.path.join(d, f"file{c:03d}.dat"), "wb") as f:
                    f.write(b"x" * size)
    # Same modification times on both sides, as after a copy that kept them.
for dirpath, dirs, files in os.walk(os.path.join(root, "left")):
    for f in files:
        os.utime(os.path.join(dirpath, f), (1700000000, 1700000000))
for dirpath, dirs, files in os.walk(os.path.join(root, "right")):
    for f in files:
        os.utime(os.path.join(dirpath, f), (1700000000, 1700000000))
PY
  touch "$WORK/.complete"
fi

L="$WORK/left"; R="$WORK/right"
# The heap the launcher gives the application (glibc's huge pages), so that neither build starts
# itself a second time to get it.
export GLIBC_TUNABLES=${GLIBC_TUNABLES:-glibc.malloc.hugetlb=1}
ROUNDS=${ROUNDS:-15}
echo "== what each finds"
"$BIN" "$L" "$R" --once
"$BIN" "$L" "$R" --once-sequential
echo "rsync lists $(rsync -rn --size-only --out-format=%n "$L/" "$R/" | grep -vc '/$') files to send"
source "$(dirname "$0")/../lib/rounds.sh"
side() {
  case $1 in
    rsync) GLIBC_TUNABLES= time_ms rsync -rn --size-only --out-format=%n "$L/" "$R/" ;;
    korvale) time_ms "$BIN" "$L" "$R" --once ;;
    korvale-sequential) time_ms "$BIN" "$L" "$R" --once-sequential ;;
    before) time_ms "$BEFORE" "$L" "$R" --once ;;
  esac
}
sides=(rsync korvale korvale-sequential)
extra=""
[ -n "${BEFORE:-}" ] && sides+=(before) && extra="korvale/before"
WARMUP=2 EXTRA_RATIOS="$extra" rounds_run "comparison of 2 x $FILES files, warm (ms)" "$ROUNDS" side "${sides[@]}"
echo "== in one process"
"$BIN" "$L" "$R" 10
