#!/usr/bin/env bash
# A name search over a tree of 1,000,000 entries: Korvale's search against `find TREE -iname '*PATTERN*'`,
# both warm, both whole processes, in the same rounds with the order turned every round
# (bench/lib/rounds.sh); Korvale's first results and whole run from inside its process too.
#   bench/search/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-search}
BIN="$BUILD/bench/search/bench_search"
PATTERN=report
ROUNDS=${3:-10}
source "$(dirname "$0")/../lib/rounds.sh"
[ -x "$BIN" ] || { echo "build the bench_search target first ($BIN)" >&2; exit 1; }

# 1,000 folders of 999 files each (plus the folders: 1,000,000 entries), in two levels; one name in
# 250 holds the pattern, so the run finds 4,000 files and never reaches the 10,000-result cap.
TREE="$WORK/tree"
if [ ! -f "$WORK/.complete" ]; then
  rm -rf "$WORK" && mkdir -p "$TREE"
  python3 - "$TREE" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
for a in range(20):
    for b in range(50):
        d = os.path.join(root, f"group{a:02d}", f"box{b:02d}")
        os.makedirs(d)
        for i in range(999):
            name = f"Quarterly Report {n}.txt" if n % 250 == 0 else f"file_{n:07d}.dat"
            open(os.path.join(d, name), "wb").close()
            n += 1
PY
  touch "$WORK/.complete"
fi
echo "entries: $(find "$TREE" | wc -l)"

side() {
  case $1 in
    find) time_ms find "$TREE" -iname "*$PATTERN*" ;;
    korvale) time_ms "$BIN" "$TREE" "$PATTERN" --once ;;
  esac
}
rounds_run "name search of 1,000,000 entries, warm (ms)" "$ROUNDS" side find korvale
echo "== results: find $(find "$TREE" -iname "*$PATTERN*" | wc -l), Korvale $("$BIN" "$TREE" "$PATTERN" --once | head -1)"
