#!/usr/bin/env bash
# Builds the network benchmarks natively without sanitizers and runs them.
# The capacity run pins the lobby server to core 0 and the load program to
# core 1 with taskset, then runs again with the metrics page fetched once a
# second. Arguments: seconds per step, and optionally one lobby count only.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/out/bench-native
cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$out" -j"$(nproc)" --target frame_delivery_bench lobby_load_bench corvane_lobby list_servers_bench >/dev/null
# On a shared machine the figures would otherwise measure the other work's
# share of the cores: raise this session's scheduling group and priority
# (root only; without it the programs simply run at normal priority).
echo -15 > /proc/self/autogroup 2>/dev/null || true
renice -n -15 $$ >/dev/null 2>&1 || true
# The server waits for work in epoll, so real-time priority (root only) lets
# it run the moment work comes without ever hogging its core; the load polls
# without pause and stays at normal priority.
if chrt -f 5 true 2>/dev/null; then export CV_BENCH_SERVER_RT=5; fi
echo "== frame delivery"
"$out/bin/frame_delivery_bench"
echo "== lobby server capacity (server on core 0, load on core 1)"
CV_BENCH_SERVER_CPU=0 taskset -c 1 "$out/bin/lobby_load_bench" "$out/bin/corvane_lobby" "${1:-4}" "${2:-0}"
echo "== lobby server capacity with the metrics fetched once a second"
CV_BENCH_SCRAPE=1 CV_BENCH_SERVER_CPU=0 taskset -c 1 "$out/bin/lobby_load_bench" "$out/bin/corvane_lobby" "${1:-4}" "${2:-0}"
echo "== list server: GET /v1/servers with 10000 lobbies while the list changes (one core)"
taskset -c 2 "$out/bin/list_servers_bench"
