#!/usr/bin/env bash
# A fresh clone's `make test` on two cores as on a fresh machine: ccache with an empty cache of its
# own (a fresh machine has one, and misses every compile), wall, user and system time, with the
# machine's load before and after. Run by hand; the packages must already be installed.
# usage: [CORES=0,1] [CCACHE=off] bench/build/run.sh REPO COMMIT [WORKDIR]
#   CORES: the two cores to pin to (two runs side by side on two pairs); CCACHE=off: without ccache.
set -uo pipefail
repo=$1 commit=$2 work=${3:-${TMPDIR:-/tmp}/korvale-bench-build}
dir="$work/$commit"
rm -rf "$dir" && mkdir -p "$work"
git clone -q "$repo" "$dir" && git -C "$dir" checkout -q "$commit" || exit 1
echo "commit $(git -C "$dir" log --oneline -1)"
echo "load before: $(uptime)"
cd "$dir"
cores=${CORES:-0,1}
if [ "${CCACHE:-}" = off ]; then
  export CCACHE_DISABLE=1
else
  # Its own cache directory, so that neither the configuration nor the cache of this machine's user
  # takes part.
  export CCACHE_DIR="$work/$commit-ccache"
  rm -rf "$CCACHE_DIR"
fi
echo "cores $cores; ccache ${CCACHE:-on, empty}"
/usr/bin/time -f 'make test: %e s wall, %U s user, %S s system' taskset -c "$cores" make test >"$work/$commit.log" 2>&1
status=$?
echo "load after: $(uptime)"
tail -n 4 "$work/$commit.log"
echo "exit status $status; log in $work/$commit.log"
rm -rf "$dir" "$work/$commit-ccache"
