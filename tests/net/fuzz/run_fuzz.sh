#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly, starting from
# the kept regression inputs (every crash found is kept there): the lobby
# client and server, and what the self-update reads (tests/update/fuzz).
# usage: run_fuzz.sh OUT_DIR [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=$1
secs=${2:-15}
mkdir -p "$out"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src" -I"$root/lobby")
# The online core with its Linux backends, and the threads and clock it uses.
net=("$root/src/net/net_sock.cpp" "$root/src/net/socket_posix.cpp" "$root/src/net/waitset_epoll.cpp"
     "$root/src/net/batch_uring.cpp" "$root/src/net/lobby_protocol.cpp" "$root/src/net/lockstep.cpp"
     "$root/src/net/lan_search.cpp" "$root/src/core/threads_posix.cpp" "$root/src/core/clock_posix.cpp")
clang++ "${flags[@]}" "$here/client_fuzz.cpp" "${net[@]}" -o "$out/client_fuzz" -lpthread
lobby=("$root/lobby/lobby_server.cpp" "$root/lobby/lobby_log.cpp" "$root/lobby/lobby_metrics.cpp"
       "$root/lobby/address_limits.cpp" "$root/lobby/process_memory_linux.cpp" "$root/lobby/discovery.cpp"
       "$root/lobby/http_serve_httplib.cpp" "$root/lobby/announce_curl.cpp")
clang++ "${flags[@]}" $(pkg-config --cflags cpp-httplib) "$here/server_fuzz.cpp" "${lobby[@]}" "${net[@]}" \
  -o "$out/server_fuzz" -lpthread $(pkg-config --libs cpp-httplib) -lcurl
update=$root/tests/update/fuzz
clang++ "${flags[@]}" "$update/release_fuzz.cpp" "$root/src/update/release_listing.cpp" \
  "$root/src/update/version_order.cpp" "$root/src/update/checksum_list.cpp" "$root/src/update/signature_der.cpp" \
  "$root/src/update/release_binding.cpp" -o "$out/release_fuzz"
regressions() { if [ "$1" = release ]; then echo "$update/regressions"; else echo "$here/regressions/$1"; fi; }
for t in client server release; do
  kept=$(regressions "$t")
  corpus="$out/${t}_corpus"
  mkdir -p "$corpus"
  echo "== fuzzing the $t for ${secs}s"
  # Regression inputs first: each must pass on its own.
  for f in "$kept"/*; do
    [ -f "$f" ] || continue
    if ! "$out/${t}_fuzz" "$f" >/dev/null 2>&1; then
      echo "regression input $f fails:"
      "$out/${t}_fuzz" "$f" || true
      exit 1
    fi
  done
  "$out/${t}_fuzz" -max_total_time="$secs" -max_len=4096 -print_final_stats=1 -artifact_prefix="$out/${t}_" \
    "$corpus" "$kept" 2>&1 | grep -E '^(stat::number_of_executed_units|stat::peak_rss|==[0-9]+==ERROR|SUMMARY|artifact)' || true
  ls "$out/${t}_"crash-* "$out/${t}_"leak-* "$out/${t}_"timeout-* 2>/dev/null && { echo "the $t fuzz target found a fault"; exit 1; }
done
echo "fuzzing found nothing"
