#!/usr/bin/env bash
# Starts lobby server programs on free loopback ports and runs a client test
# program against them: CV_LOBBY_PORT an open lobby, CV_LOBBY_LIMITED_PORT one
# that takes one connection per address (CV_LOBBY_LIMITED_PID: its process,
# which the test holds and releases with signals). Exit 77 (skipped) when the server
# program has not been built.
# usage: run_against_server.sh SERVER_PROGRAM CLIENT_TEST [RUNNER...]
set -eu
server=$1 client=$2
shift 2
[ -x "$server" ] || { echo "no server program at $server"; exit 77; }
dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done; for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done; rm -rf "$dir"' EXIT
# start ARGS...: one server; its TCP port into $port.
start() {
  local log=$dir/${#pids[@]}.log
  "$server" --port 0 --discovery-port 0 --name "Native lobby" "$@" >"$log" 2>&1 &
  pids+=("$!")
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*on TCP port \([0-9]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "the server did not start:"; cat "$log"; exit 1
}
start; export CV_LOBBY_PORT=$port
# One connection per address, so that a second player meets the limit.
start --conns-per-address 1 --greetings-per-address 0
export CV_LOBBY_LIMITED_PORT=$port CV_LOBBY_LIMITED_PID=${pids[-1]}
echo "servers on ports $CV_LOBBY_PORT and $CV_LOBBY_LIMITED_PORT"
"$@" "$client"
