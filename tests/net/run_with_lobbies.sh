#!/usr/bin/env bash
# Starts lobby server programs on free loopback ports for the Online page's
# GUI test and runs it (with its runner) against them:
#   CV_LOBBY_PORT1 to 6    open lobbies ("Native lobby"), one per server
#   CV_LOBBY_LOCKED_PORT   a lobby with the password "secret"
#   CV_LOBBY_SOLO_PORT     a lobby for one player
#   CV_LOBBY_BUILD_PORT    an open lobby ("Picky") for a player of another build
#   CV_LOBBY_DOOMED_PORT, CV_LOBBY_DOOMED_MATCH_PORT
#                          servers ("Doomed") that stop as Ctrl+C would stop
#                          them once the file stop.PORT exists in the folder
#                          CV_LOBBY_STOP_DIR (a host path)
# LAN discovery stays off. Exit 77 (skipped) when the server is not built.
# usage: run_with_lobbies.sh SERVER_PROGRAM TEST [RUNNER...]
set -eu
server=$1 test=$2
shift 2
[ -x "$server" ] || { echo "no server program at $server"; exit 77; }
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# start NAME ARGS...: one server; its first TCP port into $port, its id into $pid.
start() {
  local name=$1
  shift
  local log=$dir/${#pids[@]}.log
  "$server" --port 0 --discovery-port 0 --name "$name" "$@" >"$log" 2>&1 &
  pid=$!
  pids+=("$pid")
  port=""
  for _ in $(seq 100); do
    port=$(sed -n 's/.*on TCP port \([0-9]*\).*/\1/p' "$log" | head -n 1)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "the server $name did not start:"; cat "$log"; exit 1
}

for i in 1 2 3 4 5 6; do start "Native lobby"; export CV_LOBBY_PORT$i=$port; done
start "Locked" --password secret; export CV_LOBBY_LOCKED_PORT=$port
start "Solo" --max-players 1; export CV_LOBBY_SOLO_PORT=$port
start "Picky"; export CV_LOBBY_BUILD_PORT=$port
export CV_LOBBY_STOP_DIR=$dir
doomed=()
start "Doomed"; export CV_LOBBY_DOOMED_PORT=$port; doomed+=("$port:$pid")
start "Doomed"; export CV_LOBBY_DOOMED_MATCH_PORT=$port; doomed+=("$port:$pid")
( for _ in $(seq 6000); do
    left=()
    for d in "${doomed[@]}"; do
      if [ -e "$dir/stop.${d%%:*}" ]; then kill -INT "${d#*:}" 2>/dev/null || true; else left+=("$d"); fi
    done
    [ ${#left[@]} = 0 ] && exit 0
    doomed=("${left[@]}")
    sleep 0.1
  done ) &
pids+=("$!")
"$@" "$test"
