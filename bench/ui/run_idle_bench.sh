#!/usr/bin/env bash
# The processor share of a window left idle, under Wine over 10 s (its process
# and the Wine server together): the launcher on each page given, next to the
# window with the backdrop alone, all shown and then minimised. On the Controls
# page (no controller connected) also while a key binding waits for a key,
# when the page works at every tick of its timer; and what the page adds to
# the launcher idle on the Play offline page when both are measured, beside
# what a 20 ms timer that does nothing adds to a bare window.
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

# Processor time of every thread of a process, in milliseconds.
hz=1000
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s / 1000000 }'; }
# The prefix's Wine server: it works in a folder named after the prefix's
# device and inode (other prefixes' servers may run beside it).
server_dir=$(printf 'server-%x-%x' "$((16#$(stat -c %D "$WINEPREFIX")))" "$(stat -c %i "$WINEPREFIX")")
server_pid() {
  for p in $(pgrep -x 'wineserver(64)?' || true); do
    case $(readlink "/proc/$p/cwd" 2>/dev/null) in */"$server_dir") echo "$p"; return ;; esac
  done
  echo "no Wine server for $WINEPREFIX" >&2
  echo 0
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
declare -A shown_share minimised_share
# The colour of a point of a window's client area as "r g b".
colour() {  # window, x, y
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "1x1+$((X + $2))+$((Y + $3))" -depth 8 txt:- 2>/dev/null |
    sed -n 's/.*: (\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | awk '{ printf "%d %d %d", $1, $2, $3 }'
}
# Polls (at most 15 s) until the point's colour passes the awk test on r, g, b.
until_colour() {  # window, x, y, test
  for _ in $(seq 60); do
    colour "$1" "$2" "$3" | awk "{ exit !($4) }" && return 0
    sleep 0.25
  done
  return 1
}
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
    # The page's navigation button, clicked as a user would until it is lit
    # (orange; a click before the window takes input is lost).
    local lit=""
    for _ in $(seq 20); do
      xdotool mousemove --window "$wid" 120 "$4" click 1
      until_colour "$wid" 30 "$4" '$1 > 200 && $3 < 120' && { lit=1; break; }
    done
    [ -n "$lit" ] || { echo "the $page page did not open" >&2; kill "$pid"; return 1; }
  fi
  sleep 3
  share "$pid"
  echo "  shown:     $said"
  [ -z "$page" ] || shown_share[$page]=$last
  if [ "$page" = Controls ]; then
    # Bind keys (the button at 480,540, 116x38): the key scan runs every tick
    # until a key or 15 s without one. The row being bound, the first, is
    # drawn on red (150, 32, 44).
    xdotool mousemove --window "$wid" 538 559 click 1
    if until_colour "$wid" 460 315 '$1 == 150 && $2 == 32 && $3 == 44'; then
      share "$pid"
      echo "  binding keys: $said"
      until_colour "$wid" 460 315 '$1 != 150' || true  # the binding's 15 s are over
    else
      echo "  binding keys: did not start" >&2
    fi
  fi
  xdotool windowminimize "$wid"
  sleep 2
  share "$pid"
  echo "  minimised: $said"
  [ -z "$page" ] || minimised_share[$page]=$last
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -w
}
# A bare window whose timers do nothing: what the wake-ups alone cost (under
# Wine a timer's tick is far from free, whatever it does).
plain() {  # title to print, timer periods...
  local what=$1
  shift
  /usr/lib/wine/wine64 "$bin/bare_window.exe" "$@" &
  local pid=$! wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name '^bare$' 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  sleep 2
  share "$pid"
  echo "$what: $said"
  plain_share[$what]=$last
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -w
}
declare -A plain_share
if [[ " $* " == *" Controls "* ]]; then
  plain "bare window, a 33 ms timer (as the animation)" 33
  plain "bare window, 33 and 20 ms timers" 33 20
fi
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
# Minimised, the frames stop and what is left on the Controls page is its
# timer and the polling (the page stays the shown one).
if [ -n "${shown_share[Controls]:-}" ] && [ -n "${shown_share[Play offline]:-}" ]; then
  awk -v c="${shown_share[Controls]}" -v p="${shown_share[Play offline]}" \
      -v cm="${minimised_share[Controls]}" -v pm="${minimised_share[Play offline]}" \
    'BEGIN { printf "the Controls page adds %.1f %% of one core to the launcher idle on Play offline, %.1f %% with the window minimised (goal <= 1 %%)\n", c - p, cm - pm }'
  awk -v a="${plain_share[bare window, a 33 ms timer (as the animation)]}" \
      -v b="${plain_share[bare window, 33 and 20 ms timers]}" \
    'BEGIN { printf "a 20 ms timer that does nothing adds %.1f %% of one core to a bare window with a 33 ms one\n", b - a }'
fi
