#!/usr/bin/env bash
# Runs a test program in a private network namespace with nothing but
# loopback, so a UDP broadcast (the LAN search) or a name lookup cannot leave
# the machine. A second loopback address carries the default route: a
# broadcast to 255.255.255.255 is then delivered to this namespace's own
# sockets, coming from CV_NETNS_LAN, as it would come from the machine's LAN
# address on a real network.
# With CV_NETNS_WINE=1 the program runs under a Wine prefix made inside the
# namespace (Wine's server owns the sockets, so it must live in there too);
# under CV_SECOND_PREFIX instead when one is given (with_second_prefix.sh),
# whose server is then started in here and ended on the way out.
# usage: run_in_netns.sh PROGRAM [ARGS...]
set -eu
if [ -z "${CV_NETNS:-}" ]; then
  exec unshare --net --mount --propagation private env CV_NETNS=1 "$0" "$@"
fi
ip link set lo up
# Name lookups ask a resolver on loopback, where nothing listens: they fail at
# once instead of waiting out the machine's resolver timeouts.
resolv=$(mktemp)
trap 'rm -f "$resolv"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$resolv"
mount --bind "$resolv" /etc/resolv.conf
ip addr add 10.77.0.1/32 dev lo
ip route add default dev lo src 10.77.0.1
export CV_NETNS_LAN=10.77.0.1
if [ -n "${CV_NETNS_WINE:-}" ] && [ -n "${CV_SECOND_PREFIX:-}" ]; then
  export WINEPREFIX=$CV_SECOND_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # A server of this prefix still running outside would own our sockets.
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  /usr/lib/wine/wineserver -w
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; /usr/lib/wine/wineserver -w; rm -f "$resolv"' EXIT
elif [ -n "${CV_NETNS_WINE:-}" ]; then
  prefix=$(mktemp -d)
  trap 'WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$prefix" "$resolv"' EXIT
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
fi
"$@"
