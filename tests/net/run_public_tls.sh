#!/usr/bin/env bash
# The public list behind nginx with TLS, as production runs it: in a mount
# and network namespace of its own (loopback only) with a throwaway CA
# bind-mounted over the system's bundle (as tests/https/run_https_tests.sh
# does; the machine's trust store is never touched), nginx on
# https://localhost:9443 in front of a list server that trusts it as its
# proxy, and a lobby server ("Secure", discovery on UDP 27451) that announces
# through nginx over HTTPS with libcurl. The test program then runs in a
# fresh Wine prefix made in here, with CV_TLS_LIST_URL.
# usage: run_public_tls.sh LOBBY_SERVER LIST_SERVER TEST [RUNNER...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${CV_TLS_NS:-}" ]; then
  exec unshare --mount --net --propagation private env CV_TLS_NS=1 CV_NETNS=1 "$0" "$@"
fi
server=$1 list=$2 test=$3
shift 3
[ -x "$server" ] && [ -x "$list" ] || { echo "no server programs at $server and $list"; exit 77; }
command -v nginx >/dev/null || { echo "nginx is not installed"; exit 1; }
ip link set lo up
work=$(mktemp -d "$root/out/tls_list.XXXXXX")
pids=()
cleanup() {
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  umount /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
. "$root/tests/https/test_ca.sh"
trust_test_ca

# The README's configuration, on a test port and the throwaway certificate.
cat > nginx.conf <<CONF
daemon off;
worker_processes 1;
error_log $work/nginx_error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  server {
    listen 127.0.0.1:9443 ssl;
    server_name localhost;
    ssl_certificate $work/srv.crt;
    ssl_certificate_key $work/srv.key;
    client_max_body_size 1k;
    location /v1/ {
      proxy_pass http://127.0.0.1:27421;
      proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
    }
  }
}
CONF
nginx -c "$work/nginx.conf" &
pids+=("$!")
"$list" --listen 127.0.0.1 --port 27421 --trusted-proxy 127.0.0.1 >"$work/list.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  curl -s -o /dev/null https://localhost:9443/v1/servers && break
  sleep 0.1
done
"$server" --port 0 --discovery-port 27451 --name Secure --announce https://localhost:9443 >"$work/lobby.log" 2>&1 &
pids+=("$!")
listed=""
for _ in $(seq 100); do
  listed=$(curl -s https://localhost:9443/v1/servers | grep -c '"Secure"' || true)
  [ "$listed" = 1 ] && break
  sleep 0.1
done
[ "$listed" = 1 ] || { echo "Secure was not listed:"; cat "$work"/*.log; exit 1; }
grep -q 'listed on https://localhost:9443: 1 lobby' "$work/lobby.log" || { echo "no announce line:"; cat "$work/lobby.log"; exit 1; }

export CV_TLS_LIST_URL=https://localhost:9443
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
"$@" "$test"
