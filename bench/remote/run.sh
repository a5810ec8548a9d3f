#!/usr/bin/env bash
# Korvale's SFTP and FTP providers against the sftp command and curl, in one run, interleaved
# round by round: listing a folder of 10,000 entries and downloading a 1 GiB file from the test
# servers of tests/servers/ on 127.0.0.1 (needs root: the servers log in the test account).
#   bench/remote/run.sh BUILD_DIR [ROUNDS] [all|list|get]
# With BEFORE=OTHER_BUILD_DIR the bench_remote of that build (an older Korvale) is timed in the same
# rounds as well, for a before-and-after figure under the same load.
set -euo pipefail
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
down=$state/down.bin

ms() { local start=$1; echo $(( ($(date +%s%N) - start) / 1000000 )); }
# One round of the tool: prints its time in milliseconds.
tool_round() {
  local start
  start=$(date +%s%N)
  "$@" >/dev/null
  ms "$start"
}
korvale_round() {
  "$bench" "$@" | sed -n 's/^round 1: \([0-9]*\) ms.*/\1/p'
}
before_round() {
  "$before_bench" "$@" | sed -n 's/^round 1: \([0-9]*\) ms.*/\1/p'
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

compare() {
  local label=$1; shift
  local k=() t=() b=() i
  for i in $(seq 1 "$rounds"); do
    k+=("$(eval "$KORVALE")")
    rm -f "$down"
    t+=("$(eval "$TOOL")")
    rm -f "$down"
    if [ -n "$before_bench" ]; then
      b+=("$(eval "${KORVALE/korvale_round/before_round}")")
      rm -f "$down"
    fi
  done
  local km tm
  km=$(printf '%s\n' "${k[@]}" | median)
  tm=$(printf '%s\n' "${t[@]}" | median)
  printf '%-34s Korvale %s ms  tool %s ms  (median of %s; Korvale %s / tool %s)  ratio %s\n' "$label" "$km" "$tm" \
    "$rounds" "${k[*]}" "${t[*]}" "$(awk -v a="$km" -v b="$tm" 'BEGIN { printf "%.2f", a / b }')"
  if [ -n "$before_bench" ]; then
    local bm
    bm=$(printf '%s\n' "${b[@]}" | median)
    printf '%-34s before %s ms  (%s)  ratio %s\n' "" "$bm" "${b[*]}" \
      "$(awk -v a="$bm" -v b="$tm" 'BEGIN { printf "%.2f", a / b }')"
  fi
}

if [ "$what" != get ]; then
KORVALE='korvale_round sftp list $ssh_port $user $key $known 1 $data/folder'
TOOL='echo "ls -la \"$data/folder\"" | tool_round "${sftp_cmd[@]}"'
compare "SFTP list 10,000 entries (sftp)"
KORVALE='korvale_round ftp list $ftp_port $user $state/password $known 1 $data/folder'
TOOL='tool_round curl -q -s -S -K "$state/curl.conf" "$ftp_url/folder/"'
compare "FTP list 10,000 entries (curl)"
fi
[ "$what" != list ] || exit 0
KORVALE='korvale_round sftp get $ssh_port $user $key $known 1 $data/big.bin $down'
TOOL='echo "get \"$data/big.bin\" \"$down\"" | tool_round "${sftp_cmd[@]}"'
compare "SFTP download 1 GiB (sftp)"
KORVALE='korvale_round ftp get $ftp_port $user $state/password $known 1 $data/big.bin $down'
TOOL='tool_round curl -q -s -S -K "$state/curl.conf" -o "$down" "$ftp_url/big.bin"'
compare "FTP download 1 GiB (curl)"
