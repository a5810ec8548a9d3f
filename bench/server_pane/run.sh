#!/usr/bin/env bash
# A server folder of 10,000 entries shown in a real pane (bench_server_pane) beside the `sftp`
# command listing it (`ls -la`), in the same rounds with the order turned every round
# (bench/lib/rounds.sh), against the SSH server of tests/servers/ on 127.0.0.1 (needs root: the
# server logs in the test account). Per round: `sftp` as a whole process (start, login, listing),
# and one pane process that connects, then reports from inside how long from asking for the folder
# until its listing was painted whole (shown-whole: the pane's own SFTP listing, with its login,
# plus the pane's work), and the provider's listing of the same folder alone (provider-list).
#   bench/server_pane/run.sh [BUILD_DIR] [ROUNDS]
#   COUNT=10000                   the folder's size
set -euo pipefail
source "$(dirname "$0")/../lib/rounds.sh"
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
count=${COUNT:-10000}
src=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/server_pane/bench_server_pane
[ -x "$bench" ] || { echo "build bench_server_pane first: cmake --build $build --target bench_server_pane" >&2; exit 1; }
servers=$src/tests/servers
state=$(mktemp -d /tmp/korvale-bench-server-pane-XXXXXX)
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

folder=$state/data/folder
mkdir -p "$folder"
(cd "$folder" && for i in $(seq -w 1 "$count"); do : >"entry $i.txt"; done)
chown -R "$user:" "$state/data"
key=$state/ssh/client_key
known=$state/known_hosts
# The sftp command as a user runs it: with the system's ssh configuration, which Korvale's sftp reads too.
sftp_cmd=(sftp -q -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile="$known" -o IdentitiesOnly=yes
  -o BatchMode=yes -i "$key" -P "$port" -b - "$user@127.0.0.1")
echo "ls -la \"$folder\"" | "${sftp_cmd[@]}" >/dev/null  # the host key learnt once, before any round

side() {
  case $1 in
    sftp) echo "ls -la \"$folder\"" | time_ms "${sftp_cmd[@]}" ;;
    pane) time_ms "$bench" "$port" "$user" "$key" "$known" "$folder" ;;
  esac
}
EXTRA_RATIOS="pane:shown-whole/sftp pane:provider-list/sftp" \
  rounds_run "SFTP folder of $count entries in the pane, sftp ls -la (ms)" "$rounds" side sftp pane
