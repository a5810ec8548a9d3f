#!/usr/bin/env bash
# Uploads a 1 GB file to the fake cloud server through each large-upload route (Google Drive
# resumable, OneDrive upload session in 10 MiB chunks, Dropbox upload session in 100 MiB chunks)
# with Korvale's transfer queue, and sends the same bytes to the same endpoints with curl, both whole
# processes, in the same rounds with the order turned every round (bench/lib/rounds.sh).
# Usage: run.sh BUILD_DIR [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-2}
src=$(cd "$(dirname "$0")/../.." && pwd)
exec bash "$src/tests/run-with-keyring" bash -c '
  set -euo pipefail
  build=$1 src=$2 rounds=$3
  source "$src/bench/lib/rounds.sh"
  coproc SERVER { /usr/bin/python3 "$src/tests/servers/fake_cloud_server.py"; }
  read -r _ port <&"${SERVER[0]}"
  base="http://127.0.0.1:$port"
  home=$(mktemp -d); trap "rm -rf $home" EXIT
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share
  export KORVALE_CLOUD_TEST_ENDPOINT=$base
  file=$home/one-gigabyte.bin
  head -c 1000000000 /dev/urandom > "$file"
  size=$(stat -c %s "$file")
  script() { curl -s -X POST "$base/_control/reset" >/dev/null; curl -s -X POST "$base/_control/script" -d "$1" >/dev/null; }
  rules="{\"rules\":[
    {\"method\":\"POST\",\"path\":\"/upload/drive/v3/files\",\"status\":200,\"headers\":{\"Location\":\"{base}/upload/session/g1\"},\"json\":{}},
    {\"method\":\"PUT\",\"path\":\"/upload/session/g1\",\"status\":200,\"json\":{\"id\":\"g\"}},
    {\"method\":\"POST\",\"path\":\"/v1.0/me/drive/root:/one-gigabyte.bin:/createUploadSession\",\"status\":200,\"json\":{\"uploadUrl\":\"{base}/upload/od1\"}},
    {\"method\":\"PUT\",\"path\":\"/upload/od1\",\"status\":202,\"times\":95,\"json\":{}},
    {\"method\":\"PUT\",\"path\":\"/upload/od1\",\"status\":201,\"json\":{\"id\":\"o\"}},
    {\"method\":\"POST\",\"path\":\"/2/files/upload_session/start\",\"status\":200,\"json\":{\"session_id\":\"S\"}},
    {\"method\":\"POST\",\"path\":\"/2/files/upload_session/append_v2\",\"status\":200,\"body\":\"null\"},
    {\"method\":\"POST\",\"path\":\"/2/files/upload_session/finish\",\"status\":200,\"json\":{\"id\":\"d\"}}]}"
  curl_route() {
    local service=$1 start
    start=$(date +%s%N)
    case $service in
      gdrive)
        curl -s -X POST "$base/upload/drive/v3/files?uploadType=resumable" -H "Authorization: Bearer t" -d "{}" -o /dev/null
        curl -s -X PUT -T "$file" "$base/upload/session/g1" -o /dev/null ;;
      onedrive)
        curl -s -X POST "$base/v1.0/me/drive/root:/one-gigabyte.bin:/createUploadSession" -H "Authorization: Bearer t" -d "{}" -o /dev/null
        chunk=10485760 offset=0
        while [ $offset -lt $size ]; do
          len=$(( size - offset < chunk ? size - offset : chunk ))
          tail -c +$((offset + 1)) "$file" | head -c $len | curl -s -X PUT --data-binary @- \
            -H "Content-Range: bytes $offset-$((offset + len - 1))/$size" "$base/upload/od1" -o /dev/null
          offset=$((offset + len))
        done ;;
      dropbox)
        chunk=104857600 offset=0 endpoint=start
        while [ $offset -lt $size ]; do
          len=$(( size - offset < chunk ? size - offset : chunk ))
          [ $offset -gt 0 ] && endpoint=append_v2
          [ $((offset + len)) -ge $size ] && endpoint=finish
          tail -c +$((offset + 1)) "$file" | head -c $len | curl -s -X POST --data-binary @- \
            -H "Authorization: Bearer t" -H "Content-Type: application/octet-stream" "$base/2/files/upload_session/$endpoint" -o /dev/null
          offset=$((offset + len))
        done ;;
    esac
    echo "$(( ($(date +%s%N) - start) / 1000000 ))"
  }
  # Every side meets a freshly scripted server.
  rescript() { script "$rules"; }
  for service in gdrive onedrive dropbox; do
    side() {
      case $1 in
        curl) curl_route "$service" ;;
        korvale) time_ms "$build/bench/cloud_upload/bench_cloud_upload" "$service" "$file" ;;
      esac
    }
    WARMUP=0 ROUND_PREP=rescript rounds_run "$service: 1 GB upload (ms)" "$rounds" side curl korvale
  done
  rescript
  /usr/bin/time -f "Korvale process, gdrive: peak RSS %M KiB" "$build/bench/cloud_upload/bench_cloud_upload" gdrive "$file" >/dev/null
  kill $SERVER_PID
' _ "$build" "$src" "$rounds"
