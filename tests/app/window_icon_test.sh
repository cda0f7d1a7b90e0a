#!/usr/bin/env bash
# The launcher window carries the launcher's own icon: starts it under Wine on
# the current X display, reads the icon the window manager gets (_NET_WM_ICON)
# and compares its 32 x 32 image with that size in the generated icon file.
# usage: window_icon_test.sh WINE_RUN LAUNCHER_EXE ICON_FILE
set -u
wine_run=$1 exe=$2 ico=$3
"$wine_run" "$exe" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=""
for _ in $(seq 600); do
  for id in $(xwininfo -root -tree 2>/dev/null | awk '/"Corvane": \("corvane.exe"/ {print $1}'); do win=$id; done
  [ -n "$win" ] && xprop -id "$win" _NET_WM_ICON 2>/dev/null | grep -q "Icon (32 x 32)" && break
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window titled Corvane appeared"; exit 1; }
xprop -id "$win" -notype 32c _NET_WM_ICON > icon.prop || { echo "FAIL: no _NET_WM_ICON"; exit 1; }
/usr/bin/python3 - "$ico" icon.prop <<'PY'
import sys
from PIL import Image
ico = Image.open(sys.argv[1]); ico.size = (32, 32)
want = list(ico.convert("RGBA").getdata())
nums = [int(x) for x in open(sys.argv[2]).read().split("=", 1)[1].replace(",", " ").split()]
i, found = 0, None
while i + 2 <= len(nums):
    w, h = nums[i], nums[i + 1]
    if (w, h) == (32, 32):
        found = nums[i + 2:i + 2 + w * h]
    i += 2 + w * h
if not found:
    sys.exit("FAIL: the window has no 32 x 32 icon")
got = [((p >> 16) & 255, (p >> 8) & 255, p & 255, p >> 24) for p in found]
diff = sum(abs(a - b) for pa, pb in zip(got, want) for a, b in zip(pa, pb)) / (len(want) * 4)
print(f"mean channel difference from the launcher icon: {diff:.2f}")
sys.exit(0 if diff < 6 else "FAIL: the window icon is not the launcher's")
PY
