#!/usr/bin/env bash
# The scan of Korvale's directory sync against `rsync -rn` over ssh, on the same pair of folders (500
# folders of 10 files each, 5,000 files, on both sides) on the SFTP test server of tests/servers/ on
# 127.0.0.1, in one run, round by round, the order swapped every round (needs root: the server logs
# in the test account).
#   bench/remote_sync/run.sh BUILD_DIR [ROUNDS]
# With PER_FOLDER=1 the remote walk of one sftp run per folder (the way before the scan kept one
# session open) is timed in the same rounds as well.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
src=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/remote_sync/bench_remote_sync
[ -x "$bench" ] || { echo "build bench_remote_sync first: cmake --build $build --target bench_remote_sync" >&2; exit 1; }
servers=$src/tests/servers
state=$(mktemp -d /tmp/korvale-bench-sync-XXXXXX)
chmod 755 "$state"
mkdir -p "$state/ssh"
cleanup() {
  "$servers/ssh-server" stop "$state/ssh" || true
  rm -rf "$state"
}
trap cleanup EXIT
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
read -r user _ < <("$servers/test-user")
"$servers/ssh-server" start "$state/ssh" "$port"

remote=$state/remote
local=$state/local
for side in "$remote" "$local"; do
  mkdir -p "$side"
  (cd "$side" && for d in $(seq -w 1 500); do
    mkdir "folder $d"
    for f in $(seq 0 9); do printf 'file %s %s\n' "$d" "$f" >"folder $d/file $f.txt"; done
  done)
done
chown -R "$user:" "$remote"
key=$state/ssh/client_key
known=$state/known_hosts
ssh_cmd="ssh -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile=$known -o IdentitiesOnly=yes -o BatchMode=yes -i $key -p $port"

ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
korvale_round() { "$bench" "$port" "$user" "$key" "$known" 1 "$remote" "$local" "$@" | sed -n 's/^round 1: \([0-9]*\) ms.*/\1/p'; }
rsync_round() {
  local start
  start=$(date +%s%N)
  rsync -rn -e "$ssh_cmd" "$user@127.0.0.1:$remote/" "$local/" >/dev/null
  ms "$start"
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# One warm-up of each (host key recorded, caches filled), not counted.
korvale_round >/dev/null
rsync_round >/dev/null
k=() r=() p=() ratios=()
for i in $(seq 1 "$rounds"); do
  if (( i % 2 )); then
    kt=$(korvale_round); rt=$(rsync_round)
  else
    rt=$(rsync_round); kt=$(korvale_round)
  fi
  k+=("$kt"); r+=("$rt")
  ratios+=("$(awk -v a="$kt" -v b="$rt" 'BEGIN { printf "%.2f", a / b }')")
  [ -z "${PER_FOLDER:-}" ] || p+=("$(korvale_round per-folder)")
done
km=$(printf '%s\n' "${k[@]}" | median)
rm_=$(printf '%s\n' "${r[@]}" | median)
printf 'sync scan, 500 folders / 5,000 files: Korvale %s ms  rsync -rn %s ms  (median of %s)  ratio %s\n' \
  "$km" "$rm_" "$rounds" "$(awk -v a="$km" -v b="$rm_" 'BEGIN { printf "%.2f", a / b }')"
printf '  rounds: Korvale %s | rsync %s | per-round ratios %s\n' "${k[*]}" "${r[*]}" "${ratios[*]}"
if [ -n "${PER_FOLDER:-}" ]; then
  printf '  one sftp run per folder (the remote walk alone): median %s ms (%s)\n' \
    "$(printf '%s\n' "${p[@]}" | median)" "${p[*]}"
fi
