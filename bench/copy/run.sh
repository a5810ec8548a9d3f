#!/bin/sh
# Builds the copy benchmark in the given build folder and runs it on a scratch folder on the disk
# under test (it needs about 6 GiB there).
# Usage: bench/copy/run.sh [BUILD_DIR] [WORKDIR] [large|small|both|sparse] [runs] [warm|cold]
# warm (the default): the disk synced and the data set read before each side; cold drops the whole
# machine's page cache before each side (everyone's), only when asked for.
set -e
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
work=${2:-$here/build/copy-bench-data}
cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target korvale_copy_bench
"$build/bench/copy/korvale_copy_bench" "$work" "${3:-both}" "${4:-9}" "${5:-warm}"
echo "(the data sets stay in $work for the next run; remove the folder when done)"
