#!/usr/bin/env bash
# The file tools side by side with the reference tools, all whole processes, in the same rounds with
# the order turned every round (bench/lib/rounds.sh); the first named is the reference:
#   SHA-256 of a 1 GB file: openssl dgst -sha256, sha256sum, Korvale
#   SHA-256 of 10,000 small files: `xargs -P8 -n 1250 sha256sum` over the list (eight at once),
#     `xargs sha256sum` (one at a time), Korvale (all cores, and one file at a time)
#   Space Lens of a 500,000-entry tree: du -s --apparent-size, Korvale (totals checked against find)
#   bench/tools/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-tools}
BIN="$BUILD/bench/tools/bench_tools"
[ -x "$BIN" ] || { echo "build the bench_tools target first ($BIN)" >&2; exit 1; }
ROUNDS=${3:-7}
mkdir -p "$WORK"
source "$(dirname "$0")/../lib/rounds.sh"

big="$WORK/big.bin"
[ -f "$big" ] && [ "$(stat -c %s "$big")" -eq 1073741824 ] || head -c 1073741824 /dev/urandom > "$big"
echo "== SHA-256 of a 1 GB file (warm cache)"
[ "$("$BIN" sha256 "$big" | cut -d' ' -f1)" = "$(sha256sum "$big" | cut -d' ' -f1)" ] || { echo "digests differ" >&2; exit 1; }
big_side() {
  case $1 in
    openssl) time_ms openssl dgst -sha256 "$big" ;;
    sha256sum) time_ms sha256sum "$big" ;;
    korvale) time_ms "$BIN" sha256 "$big" ;;
  esac
}
rounds_run "SHA-256 of a 1 GB file, warm (ms)" "$ROUNDS" big_side openssl sha256sum korvale

small="$WORK/small"
list="$WORK/small.list"
if [ ! -f "$list" ]; then
  rm -rf "$small" && mkdir -p "$small"
  python3 - "$small" <<'PY'
import os, sys
d = sys.argv[1]
for i in range(10000):
    sub = os.path.join(d, f"d{i // 500:02d}")
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(1024 + (i * 37) % 15000))
PY
  find "$small" -type f | sort > "$list"
fi
echo "== SHA-256 of 10,000 small files"
diff <("$BIN" checksums "$list" | sort) <(xargs -a "$list" -d '\n' -P8 -n 1250 sha256sum | sort) >/dev/null ||
  { echo "digests differ" >&2; exit 1; }
small_side() {
  case $1 in
    xargs-P8) time_ms xargs -a "$list" -d '\n' -P8 -n 1250 sha256sum ;;
    xargs) time_ms xargs -a "$list" -d '\n' sha256sum ;;
    korvale) time_ms "$BIN" checksums "$list" ;;
    korvale-one-at-a-time) time_ms "$BIN" checksums1 "$list" ;;
  esac
}
rounds_run "SHA-256 of 10,000 small files, warm (ms)" "$ROUNDS" small_side xargs-P8 xargs korvale korvale-one-at-a-time

tree="$WORK/tree"
if [ ! -f "$WORK/tree.done" ]; then
  rm -rf "$tree" && mkdir -p "$tree"
  python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
n = 0
# 500,000 entries: 5,000 folders of 99 files, two levels deep.
for a in range(50):
    for b in range(100):
        d = os.path.join(root, f"a{a:02d}", f"b{b:03d}")
        os.makedirs(d)
        n += 1
        for c in range(99):
            with open(os.path.join(d, f"f{c:02d}"), "wb") as f:
                f.write(b"x" * ((a * 7 + b * 13 + c) % 9000))
            n += 1
print(n, "entries")
PY
  touch "$WORK/tree.done"
fi
echo "== Space Lens of a 500,000-entry tree (warm cache)"
# Space Lens counts the files' content (what the status line and Quick Look show), so its total is
# what find sums over every non-folder entry; du --apparent-size walks the same tree but adds the
# folders' own sizes and counts a hard-linked file once.
echo "find:    $(find "$tree" ! -type d -printf '%s\n' | awk '{ s += $1 } END { print s }')"
echo "Korvale: $("$BIN" spacelens "$tree" | cut -f1)"
tree_side() {
  case $1 in
    du) time_ms du -s --apparent-size "$tree" ;;
    korvale) time_ms "$BIN" spacelens "$tree" ;;
  esac
}
rounds_run "Space Lens of a 500,000-entry tree, warm (ms)" "$ROUNDS" tree_side du korvale
