#!/usr/bin/env bash
# Runs a command in a network namespace of its own (only loopback up) beside
# a local RFC 3161 time-stamp server (tsa_server.py) with the TSA certificate
# and key given; the command gets the server's address in
# CV_SIGN_TIMESTAMP_URL and the certificate to check it against in
# CV_SIGN_TIMESTAMP_CA. The server's folder (its answered.log) is TSA_DIR.
# usage: run_with_tsa.sh TSA_DIR TSA_CERT TSA_KEY COMMAND [ARGS...]
set -eu
if [ -z "${CV_TSA_NS:-}" ]; then
  exec unshare --net env CV_TSA_NS=1 "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$1 cert=$2 key=$3
shift 3
ip link set lo up
mkdir -p "$dir"
/usr/bin/python3 "$here/tsa_server.py" "$dir" "$cert" "$key" "$dir/port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
[ -s "$dir/port" ] || { echo "the time-stamp server did not start" >&2; exit 1; }
CV_SIGN_TIMESTAMP_URL=http://127.0.0.1:$(cat "$dir/port")/ CV_SIGN_TIMESTAMP_CA=$cert "$@"
