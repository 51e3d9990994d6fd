#!/usr/bin/env bash
# The conference core's road on one machine, without windows: starts the
# loopback meeting service (entrance, front, room and media roles) with its
# demo file on free loopback ports, has the headless driver ask the entrance
# for its configuration, log in as alice, list the rooms, enter the demo
# room, stay a moment and leave, then stops the service. Everything stays
# on 127.0.0.1; no account is created.
#
#   scripts/core-road.sh <build folder>
set -euo pipefail
build=${1:?usage: core-road.sh <build folder>}
root=$(cd "$(dirname "$0")/.." && pwd)
read -r entrance front room media < <(python3 -c '
import socket
s = [socket.socket() for _ in range(4)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])
for x in s: x.close()')
data=$(mktemp -d /tmp/zorvex-road.XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$data"
}
trap cleanup EXIT
ZORVEX_DATA_DIR=$data "$build/tools/meeting_server/zorvex_meeting_server" --entrance "$entrance" --front "$front" \
  --room "$room" --media "$media" --demo "$root/tools/meeting_server/demo.xml" >"$data/service.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -qs "ready:" "$data/service.log" && break; sleep 0.1; done
grep -qs "ready:" "$data/service.log" || { cat "$data/service.log"; exit 1; }
echo "meeting service on 127.0.0.1 (entrance $entrance, front $front, room $room, media $media)"
"$build/tools/core_client/zorvex_core_client" --entrance "TCP:127.0.0.1:$entrance;" --front "TCP:127.0.0.1:$front;" \
  --user alice --password alice-pw --room 101 --stay 2000
