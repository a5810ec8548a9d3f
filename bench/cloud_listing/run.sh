#!/usr/bin/env bash
# Lists a 20,000-item Google Drive folder (20 pages of 1,000) from the fake cloud server with Korvale's
# client, and fetches the same 20 pages with curl in a loop, in one run. Usage: run.sh BUILD_DIR
set -euo pipefail
build=${1:-build}
src=$(cd "$(dirname "$0")/../.." && pwd)
exec bash "$src/tests/run-with-keyring" bash -c '
  set -euo pipefail
  build=$1 src=$2
  coproc SERVER { /usr/bin/python3 "$src/tests/servers/fake_cloud_server.py"; }
  read -r _ port <&"${SERVER[0]}"
  base="http://127.0.0.1:$port"
  curl -s -X POST "$base/_control/script" -d "{\"rules\":[{\"method\":\"GET\",\"path\":\"/drive/v3/files\",\"status\":200,\"generate\":{\"kind\":\"gdrive\",\"total\":20000,\"page_size\":1000}}]}" >/dev/null
  export KORVALE_CLOUD_TEST_ENDPOINT=$base
  home=$(mktemp -d); trap "rm -rf $home" EXIT
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
  echo "== Korvale (GoogleDriveProvider::listFolder), 5 rounds"
  /usr/bin/time -f "process: %e s, peak RSS %M KiB" "$build/bench/cloud_listing/bench_cloud_listing" bench@example.com 5
  echo "== curl, the same 20 pages, 5 rounds"
  q="q=%27bench%27%20in%20parents%20and%20trashed%20%3D%20false&fields=nextPageToken%2Cfiles%28id%2Cname%2CmimeType%2Csize%2CmodifiedTime%29&pageSize=1000"
  for round in 1 2 3 4 5; do
    start=$(date +%s%N)
    for page in $(seq 0 19); do
      token=""; [ "$page" -gt 0 ] && token="&pageToken=$page"
      curl -s -H "Authorization: Bearer bench-token" "$base/drive/v3/files?$q$token" -o /dev/null
    done
    echo "round $round: $(( ($(date +%s%N) - start) / 1000000 )) ms"
  done
  /usr/bin/time -f "curl, one page: peak RSS %M KiB" curl -s "$base/drive/v3/files?$q" -o /dev/null
  kill $SERVER_PID
' _ "$build" "$src"
