#!/usr/bin/env bash
# Korvale's SFTP and FTP providers against the sftp command and curl, in the same rounds with the
# order turned every round (bench/lib/rounds.sh): listing a folder of 10,000 entries and downloading
# a 1 GiB file from the test servers of tests/servers/ on 127.0.0.1 (needs root: the servers log in
# the test account). Each side downloads into a file of its own, and before every side the last
# downloads are removed and the disk synced, so that no side meets the writeback of another's 1 GiB.
#   bench/remote/run.sh BUILD_DIR [ROUNDS] [all|list|get]
# With BEFORE=OTHER_BUILD_DIR the bench_remote of that build (an older Korvale) is timed in the same
# rounds as well, for a before-and-after figure under the same load.
set -euo pipefail
source "$(dirname "$0")/../lib/rounds.sh"
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
what=${3:-all}
src=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/remote/bench_remote
[ -x "$bench" ] || { echo "build bench_remote first: cmake --build $build --target bench_remote" >&2; exit 1; }
before_bench=
if [ -n "${BEFORE:-}" ]; then
  before_bench=$(cd "$BEFORE" && pwd)/bench/remote/bench_remote
  [ -x "$before_bench" ] || { echo "no bench_remote in $BEFORE" >&2; exit 1; }
fi
servers=$src/tests/servers
state=$(mktemp -d /tmp/korvale-bench-remote-XXXXXX)
chmod 755 "$state"
mkdir -p "$state/ssh" "$state/ftp"
cleanup() {
  "$servers/ssh-server" stop "$state/ssh" || true
  "$servers/ftp-server" stop "$state/ftp" || true
  rm -rf "$state"
}
trap cleanup EXIT
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ssh_port=$(free_port)
ftp_port=$(free_port)
read -r user password < <("$servers/test-user")
"$servers/ssh-server" start "$state/ssh" "$ssh_port"
"$servers/ftp-server" start "$state/ftp" "$ftp_port" plain no

data=$state/data
mkdir -p "$data/folder"
(cd "$data/folder" && for i in $(seq -w 1 10000); do : >"entry $i.txt"; done)
[ "$what" = list ] || head -c 1073741824 /dev/urandom >"$data/big.bin"
chown -R "$user:" "$data"
install -m 600 /dev/null "$state/password"
printf '%s' "$password" >"$state/password"
printf 'user = "%s:%s"\n' "$user" "$password" >"$state/curl.conf"
chmod 600 "$state/curl.conf"
key=$state/ssh/client_key
# The sftp command as a user runs it: with the system's ssh configuration, which Korvale's
# sftp and scp read as well.
known=$state/known_hosts
sftp_cmd=(sftp -q -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile="$known" -o IdentitiesOnly=yes
  -o BatchMode=yes -i "$key" -P "$ssh_port" -b - "$user@127.0.0.1")
ftp_url=ftp://127.0.0.1:$ftp_port/%2F${data#/}
# bench_remote times its operation inside its process, after connecting, as a window would see it.
korvale_round() { "$bench" "$@" | sed -n 's/^round 1: \([0-9]*\) ms.*/\1/p'; }
before_round() { "$before_bench" "$@" | sed -n 's/^round 1: \([0-9]*\) ms.*/\1/p'; }
prepare() {
  rm -f "$state"/down-*.bin
  sync
}
sides=(tool korvale)
[ -n "$before_bench" ] && sides+=(before)
ROUND_PREP=prepare
sftp_list() {
  case $1 in
    tool) echo "ls -la \"$data/folder\"" | time_ms "${sftp_cmd[@]}" ;;
    korvale) korvale_round sftp list "$ssh_port" "$user" "$key" "$known" 1 "$data/folder" ;;
    before) before_round sftp list "$ssh_port" "$user" "$key" "$known" 1 "$data/folder" ;;
  esac
}
ftp_list() {
  case $1 in
    tool) time_ms curl -q -s -S -K "$state/curl.conf" "$ftp_url/folder/" ;;
    korvale) korvale_round ftp list "$ftp_port" "$user" "$state/password" "$known" 1 "$data/folder" ;;
    before) before_round ftp list "$ftp_port" "$user" "$state/password" "$known" 1 "$data/folder" ;;
  esac
}
sftp_get() {
  case $1 in
    tool) echo "get \"$data/big.bin\" \"$state/down-tool.bin\"" | time_ms "${sftp_cmd[@]}" ;;
    korvale) korvale_round sftp get "$ssh_port" "$user" "$key" "$known" 1 "$data/big.bin" "$state/down-korvale.bin" ;;
    before) before_round sftp get "$ssh_port" "$user" "$key" "$known" 1 "$data/big.bin" "$state/down-before.bin" ;;
  esac
}
ftp_get() {
  case $1 in
    tool) time_ms curl -q -s -S -K "$state/curl.conf" -o "$state/down-tool.bin" "$ftp_url/big.bin" ;;
    korvale) korvale_round ftp get "$ftp_port" "$user" "$state/password" "$known" 1 "$data/big.bin" "$state/down-korvale.bin" ;;
    before) before_round ftp get "$ftp_port" "$user" "$state/password" "$known" 1 "$data/big.bin" "$state/down-before.bin" ;;
  esac
}

if [ "$what" != get ]; then
  rounds_run "SFTP list 10,000 entries, sftp ls -la (ms)" "$rounds" sftp_list "${sides[@]}"
  rounds_run "FTP list 10,000 entries, curl (ms)" "$rounds" ftp_list "${sides[@]}"
fi
[ "$what" != list ] || exit 0
rounds_run "SFTP download 1 GiB, sftp get (ms)" "$rounds" sftp_get "${sides[@]}"
rounds_run "FTP download 1 GiB, curl -o (ms)" "$rounds" ftp_get "${sides[@]}"
