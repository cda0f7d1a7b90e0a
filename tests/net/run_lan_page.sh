#!/usr/bin/env bash
# Inside run_in_netns.sh: the lobby servers of the Online page's LAN search
# test, started when the test asks for them (it first searches an empty
# network, then creates the file "start" in CV_LAN_DIR): "Den" on TCP port
# 27500 with the password "secret" and "Open lobby" on 27600, both answering
# LAN discovery on UDP 27420. The namespace is the test's alone, so these
# ports are free.
# usage: run_lan_page.sh SERVER TEST [RUNNER...]
set -u
server=$1 test=$2
shift 2
[ -n "${CV_NETNS:-}" ] || { echo "run me inside run_in_netns.sh"; exit 1; }
[ -x "$server" ] || { echo "no server program at $server"; exit 77; }
export CV_LAN_DIR=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$CV_LAN_DIR"
}
trap cleanup EXIT
"$@" "$test" &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
  if [ ${#pids[@]} = 0 ] && [ -e "$CV_LAN_DIR/start" ]; then
    "$server" --port 27500 --name Den --password secret >"$CV_LAN_DIR/den.log" 2>&1 &
    pids+=("$!")
    "$server" --port 27600 --name "Open lobby" >"$CV_LAN_DIR/open.log" 2>&1 &
    pids+=("$!")
  fi
  sleep 0.1
done
wait "$test_pid"
