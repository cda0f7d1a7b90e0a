#!/usr/bin/env bash
# The processor share of a window left idle, under Wine over 10 s (its process
# and the Wine server together): the launcher on each page given, next to the
# window with the backdrop alone, all shown and then minimised. On the Controls
# page (no controller connected) also while a key binding waits for a key,
# when the page works at every tick of its timer; and what the page adds to
# the launcher idle on the Play offline page when both are measured.
# usage: run_idle_bench.sh BIN_DIR [PAGE_BUTTON_TEXT...]   (default: Play offline, Controls)
set -eu
bin=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- "Play offline" Controls
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEPREFIX=$root/out/wineprefix-bench WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w
fi
for n in $(seq 150 190); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || { disp=$n; break; }
done
Xvfb ":$disp" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=":$disp"
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$disp ] && break; sleep 0.1; done
icewm >/dev/null 2>&1 &
wmpid=$!
trap 'kill $wmpid $xpid 2>/dev/null || true' EXIT

hz=$(getconf CLK_TCK)
ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
server_pid() {
  for p in $(pgrep -x 'wineserver(64)?' || true); do
    tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
  done
  # The server may not carry the variable: the newest one is ours.
  pgrep -n -x 'wineserver(64)?' || echo 0
}
# Percent of one core used by pid and the Wine server over 10 s, into $said
# (the text) and $last (the total).
said="" last=0
share() {
  local pid=$1 srv a b c d
  srv=$(server_pid)
  a=$(ticks "$pid"); b=$(ticks "$srv")
  sleep 10
  c=$(ticks "$pid"); d=$(ticks "$srv")
  last=$(awk -v t=$((c - a + d - b)) -v hz="$hz" 'BEGIN { printf "%.2f", t * 10 / hz }')
  said=$(awk -v p=$((c - a)) -v s=$((d - b)) -v hz="$hz" \
    'BEGIN { printf "%.1f %% (window %.1f %%, Wine server %.1f %%)", (p + s) * 10 / hz, p * 10 / hz, s * 10 / hz }')
}
declare -A shown_share
measure() {  # exe, window title, page name, y of its navigation button
  local exe=$1 title=$2 page=${3:-}
  /usr/lib/wine/wine64 "$exe" &
  local pid=$! wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window for $exe" >&2; kill "$pid"; return 1; }
  if [ "$title" = Corvane ]; then
    # The page's navigation button, clicked as a user would.
    xdotool mousemove --window "$wid" 120 "$4" click 1
  fi
  sleep 3
  share "$pid"
  echo "  shown:     $said"
  [ -z "$page" ] || shown_share[$page]=$last
  if [ "$page" = Controls ]; then
    # Bind keys (the button at 480,540, 116x38): the key scan runs every tick
    # until a key, Esc or 15 s without one.
    xdotool mousemove --window "$wid" 538 559 click 1
    sleep 1
    share "$pid"
    echo "  binding keys: $said"
    xdotool key Escape
  fi
  xdotool windowminimize "$wid"
  sleep 2
  share "$pid"
  echo "  minimised: $said"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -w
}
echo "backdrop alone:"
measure "$bin/backdrop_only.exe" "Corvane backdrop"
for page in "$@"; do
  case $page in
    "Play offline") index=0 ;;
    "Play online") index=1 ;;
    Controls) index=2 ;;
    Settings) index=3 ;;
    *) index=4 ;;
  esac
  echo "launcher on $page:"
  measure "$bin/Corvane.exe" Corvane "$page" $(( index * 54 + 199 ))
done
if [ -n "${shown_share[Controls]:-}" ] && [ -n "${shown_share[Play offline]:-}" ]; then
  awk -v c="${shown_share[Controls]}" -v p="${shown_share[Play offline]}" \
    'BEGIN { printf "the Controls page adds %.1f %% of one core to the launcher idle on Play offline (goal <= 1 %%)\n", c - p }'
fi
