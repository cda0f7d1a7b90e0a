#!/usr/bin/env bash
# The online match's game start next to the offline one (online_start_bench),
# under Wine in the benchmarks' prefix and a private X display, against the
# native lobby server (built optimised) on loopback.
# usage: run_online_start_bench.sh BIN_DIR [RUNS]
set -eu
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/out/bench-native
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" -j2 --target corvane_lobby >/dev/null
export WINEPREFIX=$root/out/wineprefix-bench WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
fi
[ $# -ge 2 ] && export CV_BENCH_RUNS=$2
"$root/tests/support/with_xvfb.sh" "$root/tests/net/run_against_server.sh" "$out/bin/corvane_lobby" \
  "$bin/online_start_bench.exe" "$root/tools/wine-run" | grep -v '^server on port'
/usr/lib/wine/wineserver -w
