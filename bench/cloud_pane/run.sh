#!/usr/bin/env bash
# The pane on a cloud drive of the fake cloud server, in paired rounds with the order turned every
# round (bench/lib/rounds.sh):
# 1. A 20,000-item Google Drive folder (20 pages of 1,000) shown in a real pane until painted whole
#    (`pane:in-process`, in a process that has shown it before), beside the drive client's listing
#    alone (`listing:in-process`, bench/cloud_listing) and one curl fetching the same 20 pages over
#    one connection.
# 2. A 200 MB cloud file opened from the pane until the opener is handed the downloaded copy
#    (`korvale:open`, the folder shown first), beside curl downloading it to a file.
#   bench/cloud_pane/run.sh BUILD_DIR [ROUNDS]     (pin it: taskset -c 4-7 bench/cloud_pane/run.sh ...)
#   BEFORE=other-build ...    the pane of another build in the same rounds too (`before`)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-7}
src=$(cd "$(dirname "$0")/../.." && pwd)
for program in cloud_pane/bench_cloud_pane cloud_listing/bench_cloud_listing; do
  [ -x "$build/bench/$program" ] || { echo "build it first: make bench (or cmake --build $build --target benches)" >&2; exit 1; }
done
before=""
if [ -n "${BEFORE:-}" ]; then
  before=$(cd "$BEFORE" && pwd)/bench/cloud_pane/bench_cloud_pane
  [ -x "$before" ] || { echo "no bench_cloud_pane in $BEFORE" >&2; exit 1; }
fi
exec bash "$src/tests/run-with-keyring" bash -c '
  set -euo pipefail
  build=$1 src=$2 rounds=$3 before=$4
  source "$src/bench/lib/rounds.sh"
  source "$src/bench/lib/cloud_server.sh"
  cloud_server_start
  size=200000000
  cloud_script "{\"rules\":[
    {\"method\":\"GET\",\"path\":\"/drive/v3/files\",\"query_contains\":\"'"'"'bench'"'"' in parents\",\"status\":200,
     \"generate\":{\"kind\":\"gdrive\",\"total\":20000,\"page_size\":1000}},
    {\"method\":\"GET\",\"path\":\"/drive/v3/files\",\"query_contains\":\"'"'"'big'"'"' in parents\",\"status\":200,
     \"json\":{\"files\":[{\"id\":\"big\",\"name\":\"Big video.mp4\",\"mimeType\":\"video/mp4\",\"size\":\"$size\",
                         \"modifiedTime\":\"2024-05-01T10:20:30.123Z\"}]}},
    {\"method\":\"GET\",\"path\":\"/drive/v3/files/big\",\"status\":200,\"body_size\":$size,\"times\":1000}]}"
  cloud_drive_pages bench 20
  account=bench@example.com
  listing_side() {
    case $1 in
      curl) time_ms curl -s -H "Authorization: Bearer bench-token" "${pages[@]}" ;;
      listing) time_ms "$build/bench/cloud_listing/bench_cloud_listing" "$account" 3 ;;
      pane) time_ms "$build/bench/cloud_pane/bench_cloud_pane" list "$account" 3 ;;
      before) time_ms "$before" list "$account" 3 ;;
    esac
  }
  sides=(curl listing pane)
  extra="pane:in-process/listing:in-process pane:in-process/curl listing:in-process/curl"
  if [ -n "$before" ]; then
    sides+=(before)
    extra+=" pane:in-process/before:in-process"
  fi
  EXTRA_RATIOS="$extra" rounds_run "20,000-item folder shown in the pane (ms)" "$rounds" listing_side "${sides[@]}"

  # An application for the file, which the pane hands the copy to (the bench records the call).
  mkdir -p "$XDG_DATA_HOME/applications"
  printf "[Desktop Entry]\nType=Application\nName=Player\nExec=player %%f\nMimeType=video/mp4;\n" \
    >"$XDG_DATA_HOME/applications/player.desktop"
  download=$home/curl-download.bin
  open_side() {
    case $1 in
      curl) time_ms curl -s -H "Authorization: Bearer bench-token" -o "$download" "$base/drive/v3/files/big?alt=media" ;;
      korvale) time_ms "$build/bench/cloud_pane/bench_cloud_pane" open "$account" ;;
      before) time_ms "$before" open "$account" ;;
    esac
  }
  sides=(curl korvale)
  extra="korvale:open/curl"
  if [ -n "$before" ]; then
    sides+=(before)
    extra+=" before:open/curl korvale:open/before:open"
  fi
  # Each side meets a disk that has written back what the other side downloaded.
  clean() { rm -f "$download"; sync; }
  EXTRA_RATIOS="$extra" ROUND_PREP=clean rounds_run "200 MB cloud file opened (ms)" "$rounds" open_side "${sides[@]}"
' _ "$build" "$src" "$rounds" "$before"
