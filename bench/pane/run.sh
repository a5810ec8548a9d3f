#!/usr/bin/env bash
# A big folder shown in a real pane (bench_pane), beside the listing alone (bench_listing) and
# `find DIR -maxdepth 1 -printf '%s %T@ %y\n'`, in the same rounds with the order turned every round
# (bench/lib/rounds.sh), warm cache. Per round: the three as whole processes, `find DIR -maxdepth 1`
# (the names alone as a tool reads them), bench_names_floor (the names alone with getdents64 by one
# reader, no stat: what the first rows, which need every name read, waited for before a big ext4
# folder was read by four readers at once), and one pane process
# that shows the folder once after a warm-up navigation, reporting from inside when its first rows
# and the whole listing were painted, the GUI thread's longest stall, the processor time until the
# listing was shown whole and after it, and the process's peak RSS. find and the pane as a process
# also report their processor time.
#   bench/pane/run.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
#   COUNT=1000000 bench/pane/run.sh ...     the folder's size (100,000 by default)
#   SHAPES="endings mixed"                  the folders (a million: the usual endings only)
#   BEFORE=other-build                      the bench_pane of another build in the same rounds too
#   SIDES="find pane"                       only these sides (of find names getdents listing pane-process
#                                           pane-shown pane before glibc-shown glibc small-pages-shown
#                                           small-pages before-shown before-process)
# pane-shown is the whole process beside find's whole process: a fresh pane process from its start
# until the folder is painted whole, when it ends (its first rows and whole listing from inside as
# the columns ~first-rows and ~shown-whole); pane is the same navigation in a process that has shown
# the folder once before. glibc-shown and glibc are pane-shown and pane with glibc's own heap
# settings instead of the application's (HeapPolicy and huge pages), to weigh that policy;
# small-pages-shown and small-pages are pane-shown and pane with the application's HeapPolicy but
# without glibc's huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=0, as a user may set it), to weigh
# those alone.
# Two folders: the usual name endings, and one where two fifths of the names have several dots
# ("backup.17.tar.gz", "v1.17.3.log") or none ("notes000017", "Makefile_17").
set -euo pipefail
BUILD=${1:-build}
WORK=${2:-${TMPDIR:-/tmp}/korvale-bench-pane}
ROUNDS=${3:-7}
COUNT=${COUNT:-100000}
if [ "$COUNT" -ge 1000000 ]; then SHAPES=${SHAPES:-endings}; else SHAPES=${SHAPES:-endings mixed}; fi
PANE="$BUILD/bench/pane/bench_pane"
LISTING="$BUILD/bench/listing/bench_listing"
FLOOR="$BUILD/bench/pane/bench_names_floor"
for bin in "$PANE" "$LISTING" "$FLOOR"; do
  [ -x "$bin" ] || { echo "build the benches first (make bench, or the bench_pane, bench_names_floor and bench_listing targets): $bin" >&2; exit 1; }
done
source "$(dirname "$0")/../lib/rounds.sh"

make_folder() {  # folder, shape (endings/mixed)
  local dir=$1
  [ -f "$dir.complete" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  python3 - "$dir" "$2" "$COUNT" <<'PY'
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
  touch "$dir.complete"
}

# Runs a program with its processor time, user and system (seconds), as the columns ~user-s and ~sys-s.
with_cpu() { /usr/bin/time -a -o /dev/stdout -f $'bench: ~user-s %U\nbench: ~sys-s %S' "$@"; }

side() {  # on $dir
  case $1 in
    find) time_ms with_cpu find "$dir" -maxdepth 1 -printf '%s %T@ %y\n' ;;
    # One reader's names alone: the first in the order by name are known once every name is read.
    names) time_ms find "$dir" -maxdepth 1 ;;
    getdents) time_ms "$FLOOR" "$dir" ;;
    listing) time_ms "$LISTING" "$dir" --once | grep -v items ;;
    pane-process) time_ms with_cpu "$PANE" "$dir" --once ;;
    pane-shown) time_ms "$PANE" "$dir" --shown ;;
    # Its process time holds a warm-up navigation: only the figures from inside count.
    pane) time_ms "$PANE" "$dir" 1 | tail -n +2 ;;
    before) time_ms "$BEFORE/bench/pane/bench_pane" "$dir" 1 | tail -n +2 ;;
    before-shown) time_ms "$BEFORE/bench/pane/bench_pane" "$dir" --shown ;;
    before-process) time_ms with_cpu "$BEFORE/bench/pane/bench_pane" "$dir" --once ;;
    glibc-shown) BENCH_GLIBC_HEAP=1 time_ms "$PANE" "$dir" --shown ;;
    glibc) BENCH_GLIBC_HEAP=1 time_ms "$PANE" "$dir" 1 | tail -n +2 ;;
    small-pages-shown) GLIBC_TUNABLES=glibc.malloc.hugetlb=0 time_ms "$PANE" "$dir" --shown ;;
    small-pages) GLIBC_TUNABLES=glibc.malloc.hugetlb=0 time_ms "$PANE" "$dir" 1 | tail -n +2 ;;
  esac
}
sides=(${SIDES:-find names getdents listing pane-process pane-shown pane})
extra="pane:shown-whole/find pane:first-rows/find pane:first-rows/names"
[[ " ${sides[*]} " == *" getdents "* ]] && extra+=" pane:first-rows/getdents:in-process"
[[ " ${sides[*]} " == *" glibc-shown "* ]] && extra+=" pane-shown/glibc-shown"
[[ " ${sides[*]} " == *" glibc "* ]] && extra+=" pane:shown-whole/glibc:shown-whole"
[[ " ${sides[*]} " == *" small-pages-shown "* ]] && extra+=" pane-shown/small-pages-shown"
[[ " ${sides[*]} " == *" small-pages "* ]] && extra+=" pane:first-rows/small-pages:first-rows"
[[ " ${sides[*]} " == *" before-shown "* ]] && extra+=" pane-shown:~stall/before-shown:~stall pane-shown:~first-rows/before-shown:~first-rows"
[[ " ${sides[*]} " == *" before-process "* ]] &&
  extra+=" pane-process/before-process before-process/find pane-process:~user-s/before-process:~user-s"
if [ -n "${BEFORE:-}" ] && [[ " ${sides[*]} " != *" before-shown "* && " ${sides[*]} " != *" before-process "* ]]; then
  [ -x "$BEFORE/bench/pane/bench_pane" ] || { echo "no bench_pane in $BEFORE" >&2; exit 1; }
  sides+=(before)
  extra+=" before:shown-whole/find before:first-rows/find pane:shown-whole/before:shown-whole"
  extra+=" pane:first-rows/before:first-rows"
fi
for shape in $SHAPES; do
  dir="$WORK/$COUNT-$shape"
  make_folder "$dir" "$shape"
  EXTRA_RATIOS="$extra" rounds_run "$shape: $COUNT files (ms)" "$ROUNDS" side "${sides[@]}"
  echo "-- peak memory of find: $(/usr/bin/time -f '%M' find "$dir" -maxdepth 1 -printf '%s %T@ %y\n' 2>&1 >/dev/null | tail -1) KiB"
done
