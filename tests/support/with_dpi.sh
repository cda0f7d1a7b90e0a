#!/usr/bin/env bash
# Runs a command with WINEPREFIX set to a Wine prefix whose screen has the given
# dpi (made once under out/, beside the project's prefix).
# usage: with_dpi.sh DPI COMMAND...
set -eu
dpi=$1; shift
root=$(cd "$(dirname "$0")/../.." && pwd)
export CV_EXPECT_DPI=$dpi WINEPREFIX=$root/out/wineprefix-dpi$dpi WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.dpi_set" ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wine64 reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.dpi_set"
fi
set +e
"$@"
rc=$?
/usr/lib/wine/wineserver -w
exit $rc
