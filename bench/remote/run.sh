#!/usr/bin/env bash
# Korvale's SFTP and FTP providers against the sftp command and curl, in the same rounds with the
# order turned every round (bench/lib/rounds.sh): listing a folder of 10,000 entries, downloading a
# 1 GiB file from and uploading one to the test servers of tests/servers/ on 127.0.0.1 (needs root:
# the servers log in the test account). Each side downloads or uploads into a file of its own, and
# before every side the last ones are removed and the disk synced, so that no side meets the
# writeback of another's 1 GiB.
#   bench/remote/run.sh BUILD_DIR [ROUNDS] [all|list|get|put|queue]
# The sftp command runs over an SSH master connection (ControlMaster) and Korvale over the one its
# connect() opened, one process kept for the whole row, both opened together before the row's
# rounds: each side opens a channel on a connection that has carried the earlier rounds, neither
# logs in. Beside them the same over a connection opened just before each run (its opening not timed):
# tool-fresh, sftp over a master started for the run, and korvale-fresh, a Korvale process of its own
# (ratio korvale-fresh/tool-fresh). Either side moves a gigabyte more slowly on a connection opened
# just before than on one that has carried the earlier rounds: each pair compares like with like.
# With BEFORE=OTHER_BUILD_DIR the bench_remote of that build (an older Korvale) is timed in the same
# rounds as well, for a before-and-after figure under the same load. With LOGIN=1 two more SFTP
# sides: `sftp` logging in on its own (tool-login) and Korvale with its connect() timed too
# (korvale-fresh:with-connect, ratio against tool-login). `queue` (not part of `all`): the FTP upload
# as a window makes it, through the server transfer queue on a worker thread, each round a process
# of its own, with the longest time its main thread's event loop did not answer a 2 ms timer during
# the upload (~stall), beside curl -T.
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
  [ -S "$state/master" ] && ssh -o ControlPath="$state/master" -O exit "$user@127.0.0.1" 2>/dev/null || true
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
case $what in all | get) head -c 1073741824 /dev/urandom >"$data/big.bin" ;; esac
# The file every upload sends, outside the served folder; read from the page cache by every side.
case $what in all | put | queue) head -c 1073741824 /dev/urandom >"$state/up.bin" ;; esac
chown -R "$user:" "$data"
install -m 600 /dev/null "$state/password"
printf '%s' "$password" >"$state/password"
printf 'user = "%s:%s"\n' "$user" "$password" >"$state/curl.conf"
chmod 600 "$state/curl.conf"
key=$state/ssh/client_key
# The sftp command as a user runs it: with the system's ssh configuration, which Korvale's
# sftp and scp read as well.
known=$state/known_hosts
ssh_options=(-o StrictHostKeyChecking=accept-new -o UserKnownHostsFile="$known" -o IdentitiesOnly=yes
  -o BatchMode=yes -i "$key")
sftp_login_cmd=(sftp -q "${ssh_options[@]}" -P "$ssh_port" -b - "$user@127.0.0.1")
# The server's key trusted once, as a user has done before working with it: Korvale asks about an
# unknown key and has nobody to answer here.
echo pwd | "${sftp_login_cmd[@]}" >/dev/null
sftp_cmd=(sftp -q "${ssh_options[@]}" -o ControlMaster=no -o ControlPath="$state/master" -P "$ssh_port" -b -
  "$user@127.0.0.1")
ftp_url=ftp://127.0.0.1:$ftp_port/%2F${data#/}
# bench_remote times its operation inside its process, after connecting, as a window would see it;
# for SFTP with LOGIN=1 its connect() and the operation together are the column with-connect.
korvale_round() {
  "$bench" "$@" | sed -n -e 's/^round 1: \([0-9.]*\) ms.*/\1/p' -e 's/^connect: \([0-9.]*\) ms.*/with-connect \1/p' |
    awk -v login="${LOGIN:-}" -v protocol="$1" 'NF == 2 { connect = $2; next }
      { print; if (login != "" && protocol == "sftp") print "with-connect", connect + $1 }'
}
# Korvale on one connection for a whole row: bench_remote with ROUNDS "-" runs a round for every
# line it is sent. Started before the row's rounds (its connect() not timed), ended after them.
# The master the tool's runs share is opened at the same moment, for the same row. A master opened
# at the start of the run once carried the upload's gigabyte some 15-20% faster than connections
# opened minutes later, of either side (sftp over Korvale's kept connection was as slow as Korvale
# on it): neither side may have the older one.
keep_start() {
  ssh "${ssh_options[@]}" -p "$ssh_port" -o ControlMaster=yes -o ControlPath="$state/master" -o ControlPersist=yes \
    -n -N -f "$user@127.0.0.1"
  rm -f "$state/keep-in" "$state/keep-out"
  mkfifo "$state/keep-in" "$state/keep-out"
  "$bench" "$@" <"$state/keep-in" >"$state/keep-out" &
  keep_pid=$!
  # In the order the process opens them: each open of a pipe waits for its other end.
  exec {keep_in}>"$state/keep-in" {keep_out}<"$state/keep-out"
}
keep_round() {
  local line
  echo >&"$keep_in"
  while read -r -u "$keep_out" line; do
    case $line in "round "*) sed -n 's/^round [0-9]*: \([0-9.]*\) ms.*/\1/p' <<<"$line"; return 0 ;; esac
  done
  return 1
}
keep_stop() {
  exec {keep_in}>&-
  wait "$keep_pid" || true
  exec {keep_out}<&-
  rm -f "$state/keep-in" "$state/keep-out"
  ssh -o ControlPath="$state/master" -O exit "$user@127.0.0.1" 2>/dev/null || true
}
# The sftp command over a master opened for this run alone, before its timed part.
tool_fresh() {
  ssh "${ssh_options[@]}" -p "$ssh_port" -o ControlMaster=yes -o ControlPath="$state/fresh" -o ControlPersist=yes \
    -n -N -f "$user@127.0.0.1"
  time_ms sftp -q "${ssh_options[@]}" -o ControlMaster=no -o ControlPath="$state/fresh" -P "$ssh_port" -b - \
    "$user@127.0.0.1"
  local timed=$?
  ssh -o ControlPath="$state/fresh" -O exit "$user@127.0.0.1" 2>/dev/null || true
  return $timed
}
before_round() { "$before_bench" "$@" | sed -n 's/^round 1: \([0-9.]*\) ms.*/\1/p'; }
# A queued upload's time and its main thread's longest stall.
queue_round() {
  "$1" "${@:2}" | sed -n 's/^round 1: \([0-9.]*\) ms.*longest stall \([0-9.]*\) ms.*/\1\n~stall \2/p'
}
prepare() {
  rm -f "$state"/down-*.bin "$data"/up-*.bin
  sync
}
sides=(tool korvale)
[ -n "$before_bench" ] && sides+=(before)
sftp_sides=(tool korvale tool-fresh korvale-fresh)
[ -n "$before_bench" ] && sftp_sides+=(before)
[ -n "${LOGIN:-}" ] && sftp_sides+=(tool-login)
sftp_extra=korvale-fresh/tool-fresh
[ -n "${LOGIN:-}" ] && sftp_extra+=" korvale-fresh:with-connect/tool-login"
ROUND_PREP=prepare
sftp_list() {
  case $1 in
    tool) echo "ls -la \"$data/folder\"" | time_ms "${sftp_cmd[@]}" ;;
    tool-fresh) echo "ls -la \"$data/folder\"" | tool_fresh ;;
    tool-login) echo "ls -la \"$data/folder\"" | time_ms "${sftp_login_cmd[@]}" ;;
    korvale) keep_round ;;
    korvale-fresh) korvale_round sftp list "$ssh_port" "$user" "$key" "$known" 1 "$data/folder" ;;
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
    tool-fresh) echo "get \"$data/big.bin\" \"$state/down-tool-fresh.bin\"" | tool_fresh ;;
    tool-login) echo "get \"$data/big.bin\" \"$state/down-login.bin\"" | time_ms "${sftp_login_cmd[@]}" ;;
    korvale) keep_round ;;
    korvale-fresh) korvale_round sftp get "$ssh_port" "$user" "$key" "$known" 1 "$data/big.bin" "$state/down-fresh.bin" ;;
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
sftp_put() {
  case $1 in
    tool) echo "put \"$state/up.bin\" \"$data/up-tool.bin\"" | time_ms "${sftp_cmd[@]}" ;;
    tool-fresh) echo "put \"$state/up.bin\" \"$data/up-tool-fresh.bin\"" | tool_fresh ;;
    tool-login) echo "put \"$state/up.bin\" \"$data/up-login.bin\"" | time_ms "${sftp_login_cmd[@]}" ;;
    korvale) keep_round ;;
    korvale-fresh) korvale_round sftp put "$ssh_port" "$user" "$key" "$known" 1 "$data/up-fresh.bin" "$state/up.bin" ;;
    before) before_round sftp put "$ssh_port" "$user" "$key" "$known" 1 "$data/up-before.bin" "$state/up.bin" ;;
  esac
}
ftp_put() {
  case $1 in
    tool) time_ms curl -q -s -S -K "$state/curl.conf" -T "$state/up.bin" "$ftp_url/up-tool.bin" ;;
    korvale) korvale_round ftp put "$ftp_port" "$user" "$state/password" "$known" 1 "$data/up-korvale.bin" "$state/up.bin" ;;
    before) before_round ftp put "$ftp_port" "$user" "$state/password" "$known" 1 "$data/up-before.bin" "$state/up.bin" ;;
  esac
}
ftp_queue_put() {
  case $1 in
    tool) time_ms curl -q -s -S -K "$state/curl.conf" -T "$state/up.bin" "$ftp_url/up-tool.bin" ;;
    korvale) queue_round "$bench" ftp queue-put "$ftp_port" "$user" "$state/password" "$known" 1 "$data/up-korvale.bin" "$state/up.bin" ;;
    before) queue_round "$before_bench" ftp queue-put "$ftp_port" "$user" "$state/password" "$known" 1 "$data/up-before.bin" "$state/up.bin" ;;
  esac
}

if [ "$what" = all ] || [ "$what" = list ]; then
  keep_start sftp list "$ssh_port" "$user" "$key" "$known" - "$data/folder"
  EXTRA_RATIOS=$sftp_extra rounds_run "SFTP list 10,000 entries, sftp ls -la over a master (ms)" "$rounds" sftp_list \
    "${sftp_sides[@]}"
  keep_stop
  rounds_run "FTP list 10,000 entries, curl (ms)" "$rounds" ftp_list "${sides[@]}"
fi
if [ "$what" = all ] || [ "$what" = get ]; then
  keep_start sftp get "$ssh_port" "$user" "$key" "$known" - "$data/big.bin" "$state/down-korvale.bin"
  EXTRA_RATIOS=$sftp_extra rounds_run "SFTP download 1 GiB, sftp get over a master (ms)" "$rounds" sftp_get \
    "${sftp_sides[@]}"
  keep_stop
  rounds_run "FTP download 1 GiB, curl -o (ms)" "$rounds" ftp_get "${sides[@]}"
fi
if [ "$what" = all ] || [ "$what" = put ]; then
  keep_start sftp put "$ssh_port" "$user" "$key" "$known" - "$data/up-korvale.bin" "$state/up.bin"
  EXTRA_RATIOS=$sftp_extra rounds_run "SFTP upload 1 GiB, sftp put over a master (ms)" "$rounds" sftp_put \
    "${sftp_sides[@]}"
  keep_stop
  rounds_run "FTP upload 1 GiB, curl -T (ms)" "$rounds" ftp_put "${sides[@]}"
fi
if [ "$what" = queue ]; then
  rounds_run "FTP upload 1 GiB through the transfer queue, curl -T (ms)" "$rounds" ftp_queue_put "${sides[@]}"
fi
