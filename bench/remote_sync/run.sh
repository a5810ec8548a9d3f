#!/usr/bin/env bash
# The scan of Korvale's directory sync against `rsync -rn` over ssh, on the same pair of folders (500
# folders of 10 files each, 5,000 files, on both sides) on the SFTP test server of tests/servers/ on
# 127.0.0.1, in the same rounds with the order turned every round (bench/lib/rounds.sh; needs
# root: the server logs in the test account).
#   bench/remote_sync/run.sh BUILD_DIR [ROUNDS]
# rsync's ssh runs over an SSH master connection opened before the rounds (ControlMaster), as the
# scan's walk runs over the one Korvale's connect() opened: neither side logs in in the timed part.
# With LOGIN=1 rsync logging in on its own is timed as well (rsync-login), beside the scan with its
# connect() timed too (korvale:with-connect).
# With PER_FOLDER=1 the remote walk of one sftp run per folder (the way before the scan kept one
# session open) is timed in the same rounds as well. With BEFORE=OTHER_BUILD_DIR the scan of that
# build (an older Korvale) is timed in the same rounds too.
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
  [ -S "$state/master" ] && ssh -o ControlPath="$state/master" -O exit "$user@127.0.0.1" 2>/dev/null || true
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
# The server's key trusted once, as a user has done before working with it: Korvale asks about an
# unknown key and has nobody to answer here.
$ssh_cmd "$user@127.0.0.1" true
$ssh_cmd -o ControlMaster=yes -o ControlPath="$state/master" -o ControlPersist=yes -N -f "$user@127.0.0.1"
ssh_shared="$ssh_cmd -o ControlMaster=no -o ControlPath=$state/master"

source "$(dirname "$0")/../lib/rounds.sh"
# The scan is timed inside bench_remote_sync (after connecting; the connect and the scan together as
# with-connect); rsync as a whole process over the master.
korvale_scan() {
  "$bench" "$@" | sed -n -e 's/^round 1: \([0-9.]*\) ms.*/\1/p' -e 's/^connect: \([0-9.]*\) ms.*/with-connect \1/p' |
    awk -v login="${LOGIN:-}" 'NF == 2 { connect = $2; next } { print; if (login != "") print "with-connect", connect + $1 }'
}
side() {
  case $1 in
    rsync) time_ms rsync -rn -e "$ssh_shared" "$user@127.0.0.1:$remote/" "$local/" ;;
    rsync-login) time_ms rsync -rn -e "$ssh_cmd" "$user@127.0.0.1:$remote/" "$local/" ;;
    korvale) korvale_scan "$port" "$user" "$key" "$known" 1 "$remote" "$local" ;;
    before) "$BEFORE/bench/remote_sync/bench_remote_sync" "$port" "$user" "$key" "$known" 1 "$remote" "$local" |
      sed -n 's/^round 1: \([0-9.]*\) ms.*/\1/p' ;;
    per-folder) "$bench" "$port" "$user" "$key" "$known" 1 "$remote" "$local" per-folder |
      sed -n 's/^round 1: \([0-9.]*\) ms.*/\1/p' ;;
  esac
}
sides=(rsync korvale)
[ -z "${LOGIN:-}" ] || sides+=(rsync-login)
[ -z "${PER_FOLDER:-}" ] || sides+=(per-folder)
if [ -n "${BEFORE:-}" ]; then
  BEFORE=$(cd "$BEFORE" && pwd)
  [ -x "$BEFORE/bench/remote_sync/bench_remote_sync" ] || { echo "no bench_remote_sync in $BEFORE" >&2; exit 1; }
  sides+=(before)
fi
[ -z "${LOGIN:-}" ] || export EXTRA_RATIOS="korvale:with-connect/rsync-login"
rounds_run "sync scan, 500 folders / 5,000 files (ms)" "$rounds" side "${sides[@]}"
