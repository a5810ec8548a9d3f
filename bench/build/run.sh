#!/usr/bin/env bash
# A fresh clone's `make test` on two cores without ccache: wall, user and system time, with the
# machine's load before and after. Run by hand; the packages must already be installed.
# usage: bench/build/run.sh REPO COMMIT [WORKDIR]
set -uo pipefail
repo=$1 commit=$2 work=${3:-${TMPDIR:-/tmp}/korvale-bench-build}
dir="$work/$commit"
rm -rf "$dir" && mkdir -p "$work"
git clone -q "$repo" "$dir" && git -C "$dir" checkout -q "$commit" || exit 1
echo "commit $(git -C "$dir" log --oneline -1)"
echo "load before: $(uptime)"
cd "$dir"
export CCACHE_DISABLE=1
/usr/bin/time -f 'make test: %e s wall, %U s user, %S s system' taskset -c 0,1 make test >"$work/$commit.log" 2>&1
status=$?
echo "load after: $(uptime)"
tail -n 4 "$work/$commit.log"
echo "exit status $status; log in $work/$commit.log"
rm -rf "$dir"
