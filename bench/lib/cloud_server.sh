# shellcheck shell=bash
# The fake cloud server of the cloud benches (sourced inside tests/run-with-keyring, with $src the
# repository): tests/servers/fake_cloud_server.py on 127.0.0.1, and a private home for the programs
# measured, whose clients are pointed at the server.
#   cloud_server_start            sets $base (the server's address) and $home; both go at exit
#   cloud_script RULES_JSON       forgets the rules and the request log, then scripts the rules
#   cloud_drive_pages FOLDER N    sets $pages: curl's arguments fetching the N pages of 1,000 items of a
#                                 Google Drive folder, each as the drive client asks for it

cloud_server_start() {
  coproc CLOUD_SERVER { /usr/bin/python3 "$src/tests/servers/fake_cloud_server.py"; }
  local _ port
  read -r _ port <&"${CLOUD_SERVER[0]}"
  base="http://127.0.0.1:$port"
  home=$(mktemp -d)
  trap 'rm -rf "$home"; kill $CLOUD_SERVER_PID' EXIT
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share
  export KORVALE_CLOUD_TEST_ENDPOINT=$base
}

cloud_script() {
  curl -s -X POST "$base/_control/reset" >/dev/null
  curl -s -X POST "$base/_control/script" -d "$1" >/dev/null
}

cloud_drive_pages() {
  local folder=$1 count=$2 page token
  local q="q=%27$folder%27%20in%20parents%20and%20trashed%20%3D%20false&fields=nextPageToken%2Cfiles%28id%2Cname%2CmimeType%2Csize%2CmodifiedTime%29&pageSize=1000"
  pages=()
  for page in $(seq 0 $((count - 1))); do
    token=""
    [ "$page" -gt 0 ] && token="&pageToken=$page"
    pages+=(-o /dev/null "$base/drive/v3/files?$q$token")
  done
}
