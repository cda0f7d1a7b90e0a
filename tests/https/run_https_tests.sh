#!/usr/bin/env bash
# Runs a Windows test program against a real HTTPS server on localhost.
#
# Wine's TLS trusts only the host's certificate bundle, so this runs in a mount
# and network namespace of its own: only loopback is up, a bundle with a
# throwaway test CA is bind-mounted over the system's one (the machine's real
# trust store is never touched), and a fresh Wine prefix with its own
# wineserver sees it. The test program gets the port in CV_HTTPS_PORT.
# With CV_HTTPS_FILES set, the test server also serves that folder's files at
# /files/NAME. CV_HTTPS_SYSTEM_TOOLS lists programs to put into the prefix's
# system folder (the test doubles of Windows' own tools).
# With CV_HTTPS_STATIC_DIR set, nginx also serves that folder's files over TLS
# (for the benchmarks, where the test server's own speed must not decide the
# figure), on the port given in CV_HTTPS_STATIC_PORT.
# usage: run_https_tests.sh TEST_EXE [ARGS...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if [ -z "${CV_HTTPS_NS:-}" ]; then
  exec unshare --mount --net --propagation private env CV_HTTPS_NS=1 "$0" "$@"
fi

ip link set lo up
work=$(mktemp -d "$root/out/https.XXXXXX")
server="" static=""
cleanup() {
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null
  [ -n "$static" ] && kill "$static" 2>/dev/null
  umount /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

. "$here/test_ca.sh"
trust_test_ca

/usr/bin/python3 "$here/server.py" srv.crt srv.key port &
server=$!
for _ in $(seq 100); do [ -s port ] && break; sleep 0.1; done
[ -s port ] || { echo "the HTTPS server did not start"; exit 1; }

if [ -n "${CV_HTTPS_STATIC_DIR:-}" ]; then
  export CV_HTTPS_STATIC_PORT=9443  # the namespace is ours alone: any port is free
  # The workers run as this script's user: nginx's default (nobody) may not
  # enter the checkout's folders (a home folder of mode 700, say).
  cat > nginx.conf <<CONF
daemon off;
user $(id -un) $(id -gn);
worker_processes 1;
error_log $work/nginx_error.log;
pid $work/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  server {
    listen 127.0.0.1:$CV_HTTPS_STATIC_PORT ssl;
    listen [::1]:$CV_HTTPS_STATIC_PORT ssl;
    ssl_certificate $work/srv.crt;
    ssl_certificate_key $work/srv.key;
    root $CV_HTTPS_STATIC_DIR;
  }
}
CONF
  nginx -c "$work/nginx.conf" &
  static=$!
fi

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
for tool in ${CV_HTTPS_SYSTEM_TOOLS:-}; do
  cp "$tool" "$WINEPREFIX/drive_c/windows/system32/"
done
export CV_HTTPS_PORT=$(cat port)
"$root/tools/wine-run" "$@"
