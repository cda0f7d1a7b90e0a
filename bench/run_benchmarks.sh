#!/usr/bin/env bash
# Runs the benchmark programs of the Windows build in BIN_DIR and prints their figures.
set -eu
bin=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
echo "== sha_file"
"$root/tools/wine-run" "$bin/sha_file_bench.exe"

echo "== Check and repair: the toolchain's files"
"$root/tools/wine-run" "$bin/install_check_bench.exe"

echo "== compile phase"
"$root/tools/wine-run" "$bin/build_bench.exe"

echo "== http_get"
www=$root/out/bench_www
mkdir -p "$www"
/usr/bin/python3 - "$www" <<'PY'
import os, sys
block = bytes(33 + (j * 7 + (j >> 8)) % 94 for j in range(65536))
path = os.path.join(sys.argv[1], "blob")
if not os.path.exists(path) or os.path.getsize(path) != 256 << 20:
    with open(path, "wb") as f:
        for _ in range(4096):
            f.write(block)
open(os.path.join(sys.argv[1], "small"), "wb").write(block[:1000])
PY
CV_HTTPS_STATIC_DIR=$www "$root/tests/https/run_https_tests.sh" "$bin/http_get_bench.exe"

echo "== self-update: archive download and swap"
CV_HTTPS_STATIC_DIR=$www "$root/tests/https/run_https_tests.sh" "$bin/update_bench.exe"

echo "== renderer frame"
"$root/tools/wine-run" "$bin/ui_frame_bench.exe"

echo "== window start-up and idle cost"
"$root/tests/support/with_xvfb.sh" "$root/tools/wine-run" "$bin/startup_bench.exe"
"$root/bench/ui/run_idle_bench.sh" "$bin" "Play offline" Controls

echo "== controller poll"
"$root/tools/wine-run" "$bin/pad_poll_bench.exe"

echo "== game start: online match against Play offline"
"$root/bench/net/run_online_start_bench.sh" "$bin"

"$root/bench/net/run_net_bench.sh"  # online core (native): frame delivery and lobby server capacity
