#!/usr/bin/env bash
# Compares two trees of 100,000 files (a few hundred differing) with the comparison engine and with
# `rsync -rn --size-only --out-format=%n` in the same run, warm cache, rounds taking turns.
#   bench/compare/run.sh [BUILD_DIR] [WORK_DIR]
# ROUNDS=n sets the number of rounds (15); BEFORE=/path/to/an/older/bench_compare adds that build
# to the rounds, for before-and-after figures under the same load.
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-compare}
BIN="$BUILD/bench/compare/bench_compare"
[ -x "$BIN" ] || { echo "build the bench_compare target first ($BIN)" >&2; exit 1; }
command -v rsync >/dev/null || { echo "rsync is needed (scripts/install-deps)" >&2; exit 1; }

if [ ! -f "$WORK/.complete" ]; then
  rm -rf "$WORK" && mkdir -p "$WORK"
  # 100 folders of 10 subfolders of 100 files on each side; 200 files differ in size, 100 exist
  # only on the left and 100 only on the right.
  python3 - "$WORK" <<'PY'
import os, sys
root = sys.argv[1]
for side in ("left", "right"):
    for a in range(100):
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
ROUNDS=${ROUNDS:-15}
echo "== what each finds"
"$BIN" "$L" "$R" --once
"$BIN" "$L" "$R" --once-sequential
echo "rsync lists $(rsync -rn --size-only --out-format=%n "$L/" "$R/" | grep -vc '/$') files to send"
echo "== whole processes, warm, $ROUNDS interleaved rounds (medians; pin with taskset on a shared machine)"
# hyperfine runs all rounds of one command before the next; on a shared machine the load drifts
# between them, so the rounds here take turns.
python3 - "$ROUNDS" "$BIN" "$L" "$R" "${BEFORE:-}" <<'PY'
import os, resource, statistics, subprocess, sys, time
rounds, binary, left, right, before = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
commands = {
    "rsync -rn --size-only": ["rsync", "-rn", "--size-only", "--out-format=%n", left + "/", right + "/"],
    "Korvale comparison": [binary, left, right, "--once"],
    "Korvale, one side after the other, one reader": [binary, left, right, "--once-sequential"],
}
if before:
    commands["Korvale comparison, BEFORE build"] = [before, left, right, "--once"]
figures = {name: [] for name in commands}
for _ in range(2):  # warm-up
    for command in commands.values():
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
for _ in range(rounds):
    for name, command in commands.items():
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        figures[name].append((wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime))
print(f"{'':48} {'wall':>14} {'user':>7} {'system':>7}")
for name, runs in figures.items():
    walls = [r[0] for r in runs]
    print(f"{name:48} {statistics.median(walls):6.3f} s ±{statistics.stdev(walls):5.3f}"
          f" {statistics.median(r[1] for r in runs):6.3f}  {statistics.median(r[2] for r in runs):6.3f}")
PY
echo "== in one process"
"$BIN" "$L" "$R" 10
