#!/usr/bin/env bash
# Uploads a 1 GB file to the fake cloud server through each large-upload route (Google Drive
# resumable, OneDrive upload session in 10 MiB chunks, Dropbox upload session in 100 MiB chunks)
# with Korvale's transfer queue, and sends the same bytes to the same endpoints with one curl per
# route (one connection), both whole processes, in the same rounds with the order turned every round (bench/lib/rounds.sh).
# Korvale's process also prints the longest time its main thread did not answer a 2 ms timer (~stall).
# Usage: run.sh BUILD_DIR [ROUNDS]        BEFORE=OTHER_BUILD_DIR adds that build's upload to the rounds
set -euo pipefail
build=${1:-build}
rounds=${2:-2}
src=$(cd "$(dirname "$0")/../.." && pwd)
before=${BEFORE:+$(cd "$BEFORE" && pwd)}
exec bash "$src/tests/run-with-keyring" bash -c '
  set -euo pipefail
  build=$1 src=$2 rounds=$3 before=$4
  source "$src/bench/lib/rounds.sh"
  source "$src/bench/lib/cloud_server.sh"
  cloud_server_start
  file=$home/one-gigabyte.bin
  head -c 1000000000 /dev/urandom > "$file"
  size=$(stat -c %s "$file")
  rules="{\"rules\":[
    {\"method\":\"POST\",\"path\":\"/upload/drive/v3/files\",\"status\":200,\"headers\":{\"Location\":\"{base}/upload/session/g1\"},\"json\":{}},
    {\"method\":\"PUT\",\"path\":\"/upload/session/g1\",\"status\":200,\"json\":{\"id\":\"g\"}},
    {\"method\":\"POST\",\"path\":\"/v1.0/me/drive/root:/one-gigabyte.bin:/createUploadSession\",\"status\":200,\"json\":{\"uploadUrl\":\"{base}/upload/od1\"}},
    {\"method\":\"PUT\",\"path\":\"/upload/od1\",\"status\":202,\"times\":95,\"json\":{}},
    {\"method\":\"PUT\",\"path\":\"/upload/od1\",\"status\":201,\"json\":{\"id\":\"o\"}},
    {\"method\":\"POST\",\"path\":\"/2/files/upload_session/start\",\"status\":200,\"json\":{\"session_id\":\"S\"}},
    {\"method\":\"POST\",\"path\":\"/2/files/upload_session/append_v2\",\"status\":200,\"body\":\"null\"},
    {\"method\":\"POST\",\"path\":\"/2/files/upload_session/finish\",\"status\":200,\"json\":{\"id\":\"d\"}}]}"
  # The reference: one curl per route, every request of the route on one connection (--next), each
  # body streamed from a file (-T), no 100-continue round trip. The chunks are cut before the rounds.
  chunks=$home/chunks; mkdir -p "$chunks/onedrive" "$chunks/dropbox"
  split -b 10485760 -d -a 3 "$file" "$chunks/onedrive/"
  split -b 104857600 -d -a 3 "$file" "$chunks/dropbox/"
  common=(-s -o /dev/null -H "Expect:")
  gdrive_args=("${common[@]}" -X POST "$base/upload/drive/v3/files?uploadType=resumable" -H "Authorization: Bearer t"
    -H "Content-Type: application/json" -d "{}" --next "${common[@]}" -T "$file" "$base/upload/session/g1")
  onedrive_args=("${common[@]}" -X POST "$base/v1.0/me/drive/root:/one-gigabyte.bin:/createUploadSession"
    -H "Authorization: Bearer t" -H "Content-Type: application/json" -d "{}")
  offset=0
  for chunk in "$chunks"/onedrive/*; do
    len=$(stat -c %s "$chunk")
    onedrive_args+=(--next "${common[@]}" -T "$chunk" -H "Content-Range: bytes $offset-$((offset + len - 1))/$size"
      "$base/upload/od1")
    offset=$((offset + len))
  done
  dropbox_args=()
  offset=0 endpoint=start
  for chunk in "$chunks"/dropbox/*; do
    len=$(stat -c %s "$chunk")
    [ $offset -gt 0 ] && endpoint=append_v2
    [ $((offset + len)) -ge $size ] && endpoint=finish
    [ ${#dropbox_args[@]} -gt 0 ] && dropbox_args+=(--next)
    dropbox_args+=("${common[@]}" -X POST -T "$chunk" -H "Authorization: Bearer t"
      -H "Content-Type: application/octet-stream" "$base/2/files/upload_session/$endpoint")
    offset=$((offset + len))
  done
  # Every side meets a freshly scripted server.
  rescript() { cloud_script "$rules"; }
  for service in gdrive onedrive dropbox; do
    side() {
      case $1 in
        curl) local args="${service}_args[@]"; time_ms curl "${!args}" ;;
        korvale) time_ms "$build/bench/cloud_upload/bench_cloud_upload" "$service" "$file" ;;
        before) time_ms "$before/bench/cloud_upload/bench_cloud_upload" "$service" "$file" ;;
      esac
    }
    sides=(curl korvale)
    [ -n "$before" ] && sides+=(before)
    WARMUP=0 ROUND_PREP=rescript rounds_run "$service: 1 GB upload (ms)" "$rounds" side "${sides[@]}"
  done
  rescript
  /usr/bin/time -f "Korvale process, gdrive: peak RSS %M KiB" "$build/bench/cloud_upload/bench_cloud_upload" gdrive "$file" >/dev/null
' _ "$build" "$src" "$rounds" "$before"
