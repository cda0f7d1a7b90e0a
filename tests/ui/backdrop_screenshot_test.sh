#!/usr/bin/env bash
# The launcher window shows the animated sky: starts it under Wine on the
# current X display, takes two screenshots of the screen half a second apart
# and checks regions of the window (sidebar, panel, the margin right of the
# panel): none is black or uniform, and the sky moves between the two.
# usage: backdrop_screenshot_test.sh WINE_RUN LAUNCHER_EXE
set -u
wine_run=$1 exe=$2
"$wine_run" "$exe" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null' EXIT
win=""
for _ in $(seq 600); do
  win=$(xwininfo -root -tree 2>/dev/null | awk '/"Corvane": \("corvane.exe"/ {print $1; exit}')
  [ -n "$win" ] && xwininfo -id "$win" 2>/dev/null | grep -q "Map State: IsViewable" && break
  win=""
  sleep 0.1
done
[ -n "$win" ] || { echo "FAIL: no window titled Corvane appeared"; exit 1; }
sleep 3
geo=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
import -window root shot1.png || exit 1
sleep 0.5
import -window root shot2.png || exit 1
/usr/bin/python3 - $geo <<'PY'
import sys
from PIL import Image, ImageChops, ImageStat
x, y, w, h = map(int, sys.argv[1:5])
# The client area is the bottom-right 980 x 620 (at 96 dpi) of the X window.
cx, cy = x + w - 980, y + h - 620
regions = {
    "sidebar": (20, 300, 240, 560),
    "panel": (320, 60, 920, 560),
    "margin right of the panel": (966, 40, 978, 580),
}
a, b = Image.open("shot1.png").convert("RGB"), Image.open("shot2.png").convert("RGB")
bad = []
for name, (l, t, r, btm) in regions.items():
    box = (cx + l, cy + t, cx + r, cy + btm)
    st = ImageStat.Stat(a.crop(box))
    mean, spread = sum(st.mean) / 3, sum(st.stddev) / 3
    print(f"{name}: mean {mean:.1f}, spread {spread:.1f}")
    if mean < 8: bad.append(f"{name} is black")
    if spread < 2: bad.append(f"{name} is uniform")
moved = ImageStat.Stat(ImageChops.difference(a.crop((cx + 320, cy + 60, cx + 920, cy + 560)),
                                             b.crop((cx + 320, cy + 60, cx + 920, cy + 560)))).mean
print(f"mean change between the shots: {sum(moved) / 3:.2f}")
if sum(moved) == 0: bad.append("the sky does not move")
if bad: sys.exit("FAIL: " + "; ".join(bad))
PY
