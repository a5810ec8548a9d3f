#!/usr/bin/env bash
# Folder sync next to rsync in the same run, warm cache, rounds taking turns:
#  - scan and plan of two equal trees of 100,000 files (bench_sync scan) against `rsync -rn`;
#  - a run copying 20,000 small files into an empty folder (bench_sync run) against `rsync -a`.
#   bench/sync/run.sh [BUILD_DIR] [WORK_DIR]      ROUNDS=n sets the rounds (9)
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
echo "rsync -rn would send $(rsync -rn --out-format=%n "$L/" "$R/" | grep -vc '/$') files"
# A sync needs both folders to exist (a missing one fails the scan): each copy goes into a new empty one.
rm -rf "$WORK/copy" && mkdir "$WORK/copy" && "$BIN" run "$S" "$WORK/copy"
echo "== whole processes, warm, $ROUNDS rounds taking turns (the order swapped each round)"
python3 - "$ROUNDS" "$BIN" "$L" "$R" "$S" "$WORK" <<'PY'
import os, shutil, statistics, subprocess, sys, time
rounds, binary, left, right, small, work = int(sys.argv[1]), *sys.argv[2:]
def timed(command, fresh=None):
    if fresh:
        shutil.rmtree(fresh, ignore_errors=True)
        os.makedirs(fresh)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
pairs = {
    "scan and plan, 100,000 equal files": (
        ("rsync -rn", lambda: timed(["rsync", "-rn", left + "/", right + "/"])),
        ("Korvale", lambda: timed([binary, "scan", left, right]))),
    "run copying 20,000 small files": (
        ("rsync -a", lambda: timed(["rsync", "-a", small + "/", work + "/copy-rsync/"], work + "/copy-rsync")),
        ("Korvale", lambda: timed([binary, "run", small, work + "/copy-korvale"], work + "/copy-korvale"))),
}
for task, ((ref_name, ref), (our_name, ours)) in pairs.items():
    ref(); ours()  # warm-up
    refs, our, ratios = [], [], []
    for i in range(rounds):
        if i % 2 == 0:
            a = ref(); b = ours()
        else:
            b = ours(); a = ref()
        refs.append(a); our.append(b); ratios.append(b / a)
    print(f"{task}: {ref_name} {statistics.median(refs):.3f} s, {our_name} {statistics.median(our):.3f} s, "
          f"ratio median {statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})")
PY
