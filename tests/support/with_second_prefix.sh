#!/usr/bin/env bash
# Runs a command with CV_SECOND_PREFIX naming a second Wine prefix beside the
# project's one (made once under out/), for tests that need two Wine servers:
# two launchers at once (each its own single instance), or a Wine server
# inside a private network namespace. Tests that use it take turns (ctest's
# resource lock "second_wine_prefix"); each ends the server it started there.
# usage: with_second_prefix.sh COMMAND...
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$root/out/wineprefix-second
if [ ! -f "$prefix/.made" ]; then
  mkdir -p "$prefix"
  WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
  touch "$prefix/.made"
fi
export CV_SECOND_PREFIX=$prefix
exec "$@"
