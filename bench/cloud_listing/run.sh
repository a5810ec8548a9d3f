#!/usr/bin/env bash
# Lists a 20,000-item Google Drive folder (20 pages of 1,000) from the fake cloud server with Korvale's
# client, beside one curl fetching the same 20 pages over one connection (several URLs in one curl
# run reuse it, as any HTTP client a user would pick does), in the same rounds with the order turned
# every round (bench/lib/rounds.sh). The access token is stored in the keyring once, before the
# rounds, as a sign-in leaves it; each Korvale process reads it at its first listing and holds it
# (curl gets it on its command line). Sides: curl (a process); Korvale as a process listing once
# (its time from inside as "korvale-process:first-round", a fresh process's first listing: what a
# user meets opening a drive after a start, the row's figure against curl); Korvale listing in a
# process that has listed before ("korvale:in-process", a window's later listings); an empty Qt
# process (the floor any Qt program pays, for "as a process within curl plus the empty Qt process");
# korvale-started, a process started as the application starts (the signed-in drive's token read
# aside at start and the drive's page readers made ready, its heap as the application's) that lists CLICK_MS (300) after its start, as a
# user opening the drive in the window just shown: its listing from the click, timed inside
# ("korvale-started:first-round"), is the first listing a user meets. korvale-started-small is the
# same with glibc's small pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=0), to weigh the huge ones.
# Beside a first listing's time, its processor time on every thread and its page faults
# (":~first-cpu-ms", ":~first-faults").
#   bench/cloud_listing/run.sh BUILD_DIR [ROUNDS]
#   BEFORE=other-build ...    the listing in process of another build in the same rounds too
#   SIDES="curl korvale-started before-started"   only these sides (before-started: korvale-started of
#                             the build BEFORE names)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${2:-9}
src=$(cd "$(dirname "$0")/../.." && pwd)
bench=$build/bench/cloud_listing/bench_cloud_listing
[ -x "$bench" ] || { echo "build bench_cloud_listing first: cmake --build $build --target bench_cloud_listing" >&2; exit 1; }
before=""
if [ -n "${BEFORE:-}" ]; then
  before=$(cd "$BEFORE" && pwd)/bench/cloud_listing/bench_cloud_listing
  [ -x "$before" ] || { echo "no bench_cloud_listing in $BEFORE" >&2; exit 1; }
fi
exec bash "$src/tests/run-with-keyring" bash -c '
  set -euo pipefail
  bench=$1 src=$2 rounds=$3 before=$4 click=$5 sides=$6
  source "$src/bench/lib/rounds.sh"
  source "$src/bench/lib/cloud_server.sh"
  cloud_server_start
  cloud_script "{\"rules\":[{\"method\":\"GET\",\"path\":\"/drive/v3/files\",\"status\":200,\"generate\":{\"kind\":\"gdrive\",\"total\":20000,\"page_size\":1000}}]}"
  cloud_drive_pages bench 20
  # The token is stored once, as a sign-in leaves it; the first listing of each process reads it, as Korvale does.
  "$bench" --sign-in bench@example.com
  side() {
    case $1 in
      curl) time_ms curl -s -H "Authorization: Bearer bench-token" "${pages[@]}" ;;
      korvale-process) time_ms "$bench" bench@example.com 1 ;;
      korvale-started) time_ms "$bench" bench@example.com 1 --started "$click" ;;
      before-started) time_ms "$before" bench@example.com 1 --started "$click" ;;
      korvale-started-small) GLIBC_TUNABLES=glibc.malloc.hugetlb=0 time_ms "$bench" bench@example.com 1 --started "$click" ;;
      korvale) time_ms "$bench" bench@example.com 3 | tail -n +2 | grep -v first- ;;
      empty-qt) time_ms "$bench" --empty ;;
      # A build from before stores and removes the token itself: stored again after it.
      before) time_ms "$before" bench@example.com 3 | tail -n +2 | grep -v first-
        "$bench" --sign-in bench@example.com ;;
    esac
  }
  sides=(${sides:-curl korvale-process korvale-started korvale-started-small korvale empty-qt})
  extra="korvale:in-process/curl korvale-process/curl+empty-qt korvale-process:first-round/curl"
  extra+=" korvale-started:first-round/curl korvale-started-small:first-round/curl"
  if [[ " ${sides[*]} " == *" before-started "* ]]; then
    extra+=" before-started:first-round/curl korvale-started:first-round/before-started:first-round"
  elif [ -n "$before" ]; then
    sides+=(before)
    extra+=" before:in-process/curl korvale:in-process/before:in-process"
  fi
  EXTRA_RATIOS="$extra" rounds_run "20 pages of 1,000 items (ms)" "$rounds" side "${sides[@]}"
  /usr/bin/time -f "Korvale process listing once: peak RSS %M KiB" "$bench" bench@example.com 1 >/dev/null
  /usr/bin/time -f "curl, 20 pages: peak RSS %M KiB" curl -s -H "Authorization: Bearer bench-token" "${pages[@]}"
  "$bench" --sign-out bench@example.com
' _ "$bench" "$src" "$rounds" "$before" "${CLICK_MS:-300}" "${SIDES:-}"
