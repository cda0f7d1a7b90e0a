#!/usr/bin/env bash
# Inside run_in_netns.sh: a list server and the lobby servers that announce
# to it, each host on an address of its own (a /32 on loopback, so that an
# answer to it comes from it), for the Online page's public search test:
#   10.77.1.1  "Alpha"   password "secret", discovery on UDP 27431
#   10.77.1.2  "Bravo"   one player at most, UDP 27432
#   10.77.1.3  "Charlie" UDP 27433; stopped (as Ctrl+C stops it) once the
#                        test creates stop.charlie in CV_PUBLIC_DIR
#   10.77.1.4  "Delta"   UDP 27434; held (SIGSTOP: listed, but silent) once
#                        the test creates hold.delta
#   "Home"     on this network: LAN discovery on UDP 27420, TCP 27500
# The list server listens on 10.77.0.1:27421 (CV_LIST_URL) and checks the
# hosts every 5 s. The test starts once all four hosts are listed.
# usage: run_public_page.sh LOBBY_SERVER LIST_SERVER TEST [RUNNER...]
set -u
server=$1 list=$2 test=$3
shift 3
[ -n "${CV_NETNS:-}" ] || { echo "run me inside run_in_netns.sh"; exit 1; }
[ -x "$server" ] && [ -x "$list" ] || { echo "no server programs at $server and $list"; exit 77; }
export CV_PUBLIC_DIR=$(mktemp -d)
export CV_LIST_URL=http://10.77.0.1:27421
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  rm -rf "$CV_PUBLIC_DIR"
}
trap cleanup EXIT
for i in 1 2 3 4; do ip addr add 10.77.1.$i/32 dev lo; done
"$list" --port 27421 --check-seconds 5 >"$CV_PUBLIC_DIR/list.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  curl -s -o /dev/null http://10.77.0.1:27421/v1/servers && break
  sleep 0.1
done
# host N NAME UDP_PORT ARGS...: a lobby server announcing from 10.77.1.N.
host() {
  local n=$1 name=$2 udp=$3
  shift 3
  "$server" --port 0 --discovery-port "$udp" --name "$name" --announce "http://10.77.1.$n:27421" "$@" \
    >"$CV_PUBLIC_DIR/$name.log" 2>&1 &
  pids+=("$!")
}
host 1 Alpha 27431 --password secret
host 2 Bravo 27432 --max-players 1
host 3 Charlie 27433
charlie=${pids[-1]}
host 4 Delta 27434
delta=${pids[-1]}
"$server" --port 27500 --name Home >"$CV_PUBLIC_DIR/home.log" 2>&1 &
pids+=("$!")
listed=""
for _ in $(seq 100); do
  listed=$(curl -s http://10.77.0.1:27421/v1/servers | grep -o '"address"' | wc -l)
  [ "$listed" = 4 ] && break
  sleep 0.1
done
[ "$listed" = 4 ] || { echo "the hosts were not listed:"; cat "$CV_PUBLIC_DIR"/*.log; exit 1; }
"$@" "$test" &
test_pid=$!
while kill -0 "$test_pid" 2>/dev/null; do
  if [ -n "$delta" ] && [ -e "$CV_PUBLIC_DIR/hold.delta" ]; then kill -STOP "$delta"; delta=""; fi
  if [ -n "$charlie" ] && [ -e "$CV_PUBLIC_DIR/stop.charlie" ]; then kill -INT "$charlie"; charlie=""; fi
  sleep 0.1
done
wait "$test_pid"
