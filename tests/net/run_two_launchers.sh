#!/usr/bin/env bash
# Runs the Online page's two-launcher test: one copy of the test program under
# the project's Wine prefix drives the first launcher, a second copy under
# CV_SECOND_PREFIX (its own Wine server, so its own single instance) starts the
# second launcher and answers the first copy's requests over loopback. Both
# share the X display and the lobby servers of run_with_lobbies.sh.
# usage: run_two_launchers.sh RUNNER TEST
set -u
runner=$1 test=$2
[ -n "${CV_SECOND_PREFIX:-}" ] || { echo "run me through with_second_prefix.sh"; exit 1; }
export CV_PEER_DIR=$(mktemp -d)
second=""
cleanup() {
  [ -n "$second" ] && kill "$second" 2>/dev/null
  [ -n "$second" ] && wait "$second" 2>/dev/null
  WINEPREFIX=$CV_SECOND_PREFIX /usr/lib/wine/wineserver -k 2>/dev/null
  WINEPREFIX=$CV_SECOND_PREFIX /usr/lib/wine/wineserver -w
  rm -rf "$CV_PEER_DIR"
}
trap cleanup EXIT
WINEPREFIX=$CV_SECOND_PREFIX CV_PEER_SECOND=1 "$runner" "$test" --gtest_filter=online_pair.SecondLauncher \
  >"$CV_PEER_DIR/second.log" 2>&1 &
second=$!
"$runner" "$test" --gtest_filter=online_pair.TwoLaunchersShareALobbyAndAMatch
rc=$?
# The second copy ends once the first says goodbye (or goes).
wait "$second"
rc2=$?
second=""
echo "---- the second launcher's side:"
cat "$CV_PEER_DIR/second.log"
[ $rc = 0 ] && [ $rc2 = 0 ]
