#!/usr/bin/env bash
# Starts a lobby server program on a free loopback port and runs a client test
# program against it (CV_LOBBY_PORT). Exit 77 (skipped) when the server
# program has not been built.
# usage: run_against_server.sh SERVER_PROGRAM CLIENT_TEST [RUNNER...]
set -eu
server=$1 client=$2
shift 2
[ -x "$server" ] || { echo "no server program at $server"; exit 77; }
log=$(mktemp)
"$server" --port 0 --discovery-port 0 --name "Native lobby" >"$log" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*on TCP port \([0-9]*\).*/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start:"; cat "$log"; exit 1; }
echo "server on port $port"
CV_LOBBY_PORT=$port "$@" "$client"
