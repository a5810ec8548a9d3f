#!/usr/bin/env bash
# The file tools side by side with the reference tools, in one run:
#   SHA-256 of a 1 GB file: sha256sum, openssl dgst -sha256, Korvale
#   SHA-256 of 10,000 small files: sha256sum over the list, Korvale (all cores, and one at a time)
#   Space Lens of a 500,000-entry tree: du -s --apparent-size, Korvale (totals checked against find)
#   bench/tools/run.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-tools}
BIN="$BUILD/bench/tools/bench_tools"
[ -x "$BIN" ] || { echo "build the bench_tools target first ($BIN)" >&2; exit 1; }
mkdir -p "$WORK"

big="$WORK/big.bin"
[ -f "$big" ] && [ "$(stat -c %s "$big")" -eq 1073741824 ] || head -c 1073741824 /dev/urandom > "$big"
echo "== SHA-256 of a 1 GB file (warm cache)"
[ "$("$BIN" sha256 "$big" | cut -d' ' -f1)" = "$(sha256sum "$big" | cut -d' ' -f1)" ] || { echo "digests differ" >&2; exit 1; }
hyperfine -N -w 1 -r 5 "sha256sum $big" "openssl dgst -sha256 $big" "$BIN sha256 $big"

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
diff <("$BIN" checksums "$list") <(xargs -a "$list" -d '\n' sha256sum) > /dev/null || { echo "digests differ" >&2; exit 1; }
hyperfine -N -w 1 -r 10 "xargs -a $list -d '\\n' sha256sum" "$BIN checksums $list" "$BIN checksums1 $list"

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
hyperfine -N -w 1 -r 5 "du -s --apparent-size $tree" "$BIN spacelens $tree"
