#!/usr/bin/env bash
# The processor share of a window left idle under Wine (its process and its
# Wine server together): the launcher on each page given, measured side by
# side with the window that shows the backdrop alone, over the same 10 s
# windows of time. Each has a prefix, so a Wine server, of its own; the two
# windows sit next to each other on a wide screen. This machine's speed drifts
# by tens of percent from one minute to the next, so a ratio of two shares
# measured one after the other says little; measured together they see the
# same machine. Three rounds shown, then three minimised beside a minimised
# bare window that has no timer. On the Controls page
# (no controller connected) also while a key binding waits for a key, when the
# page works at every animation frame; then what the page adds to the
# launcher idle on Play offline.
#
# XRESOURCES=1 gives the screen an X resource database, as desktop sessions
# have (xrdb). Without one, Wine's X11 driver reads ~/.Xdefaults and
# ~/.Xdefaults-HOST again each time a font is selected into a DC of the
# display, which weighs on windows that draw text every frame.
# "still" as a page: the launcher with "Show animations" off beside a bare
# window with no timer, both shown.
# usage: run_idle_bench.sh BIN_DIR [PAGE_BUTTON_TEXT... | still]   (default: Play offline, Controls, still)
set -eu
bin=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- "Play offline" Controls still
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
launcher_prefix=$root/out/wineprefix-bench backdrop_prefix=$root/out/wineprefix-bench2
for p in "$launcher_prefix" "$backdrop_prefix"; do
  if [ ! -f "$p/system.reg" ]; then
    mkdir -p "$p"
    WINEPREFIX=$p /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX=$p /usr/lib/wine/wineserver -w
  fi
done
for n in $(seq 150 190); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] || { disp=$n; break; }
done
Xvfb ":$disp" -screen 0 2100x800x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
export DISPLAY=":$disp"
for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$disp ] && break; sleep 0.1; done
icewm >/dev/null 2>&1 &
wmpid=$!
trap 'kill $wmpid $xpid 2>/dev/null || true' EXIT
if [ "${XRESOURCES:-}" = 1 ]; then
  # Set once the window manager holds the display: the server forgets its
  # root window's properties when its last client leaves.
  sleep 0.5
  echo "Xft.dpi: 96" | xrdb -merge -nocpp
  echo "(with an X resource database)"
fi

# Processor time of every thread of a process, in milliseconds.
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s / 1000000 }'; }
# A prefix's Wine server: it works in a folder named after the prefix's
# device and inode (other prefixes' servers may run beside it).
server_pid() {
  local dir
  dir=$(printf 'server-%x-%x' "$((16#$(stat -c %D "$1")))" "$(stat -c %i "$1")")
  for p in $(pgrep -x 'wineserver(64)?' || true); do
    case $(readlink "/proc/$p/cwd" 2>/dev/null) in */"$dir") echo "$p"; return ;; esac
  done
  echo "no Wine server for $1" >&2
  echo 0
}
# Percent of one core used by each process and its server over 10 s, as
# "launcher_total launcher_window launcher_server backdrop_total ...".
shares() {  # launcher pid, backdrop pid
  local ls bs a b c d e f g h
  ls=$(server_pid "$launcher_prefix"); bs=$(server_pid "$backdrop_prefix")
  a=$(ticks "$1"); b=$(ticks "$ls"); c=$(ticks "$2"); d=$(ticks "$bs")
  sleep 10
  e=$(ticks "$1"); f=$(ticks "$ls"); g=$(ticks "$2"); h=$(ticks "$bs")
  awk -v lp=$((e - a)) -v lsv=$((f - b)) -v bp=$((g - c)) -v bsv=$((h - d)) \
    'BEGIN { printf "%.2f %.2f %.2f %.2f %.2f %.2f", (lp + lsv) / 100, lp / 100, lsv / 100, (bp + bsv) / 100, bp / 100, bsv / 100 }'
}
said() {  # the six shares
  awk -v s="$1" 'BEGIN { split(s, v, " ");
    printf "launcher %.1f %% (window %.1f, Wine server %.1f), backdrop alone %.1f %% (window %.1f, Wine server %.1f), ",
      v[1], v[2], v[3], v[4], v[5], v[6] }'
  printf 'ratio %.2f' "$(ratio_of "$1")"
}
ratio_of() {  # the six shares: launcher total over backdrop total
  awk -v s="$1" 'BEGIN { split(s, v, " "); printf "%.3f", (v[4] > 0 ? v[1] / v[4] : 0) }'
}
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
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
find_window() {  # title
  local wid=""
  for _ in $(seq 300); do
    wid=$(xdotool search --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  echo "$wid"
}
declare -A shown_ratio shown_backdrop minimised_ratio minimised_backdrop
measure() {  # page name, y of its navigation button
  local page=$1 y=$2
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wine64 "$bin/Corvane.exe" &
  local lpid=$!
  WINEPREFIX=$backdrop_prefix /usr/lib/wine/wine64 "$bin/backdrop_only.exe" &
  local bpid=$!
  local lwid bwid
  lwid=$(find_window Corvane)
  bwid=$(find_window "Corvane backdrop")
  if [ -z "$lwid" ] || [ -z "$bwid" ]; then
    echo "a window did not open" >&2
    kill "$lpid" "$bpid" 2>/dev/null || true
    return 1
  fi
  xdotool windowmove "$lwid" 0 0 windowmove "$bwid" 1050 0
  # The page's navigation button, clicked as a user would until it is lit
  # (orange; a click before the window takes input is lost).
  local lit=""
  for _ in $(seq 20); do
    xdotool mousemove --window "$lwid" 120 "$y" click 1
    until_colour "$lwid" 30 "$y" '$1 > 200 && $3 < 120' && { lit=1; break; }
  done
  [ -n "$lit" ] || { echo "the $page page did not open" >&2; kill "$lpid" "$bpid"; return 1; }
  xdotool mousemove 2090 790  # off both windows
  sleep 3
  local ratios=() backdrops=() s
  for round in 1 2 3; do
    s=$(shares "$lpid" "$bpid")
    echo "  shown, round $round: $(said "$s")"
    set -- $s
    ratios+=("$(ratio_of "$s")")
    backdrops+=("$4")
  done
  shown_ratio[$page]=$(median3 "${ratios[@]}")
  shown_backdrop[$page]=$(median3 "${backdrops[@]}")
  echo "  shown, median ratio: ${shown_ratio[$page]} (goal <= 1.3)"
  if [ "$page" = Controls ]; then
    # Bind keys (the button at 480,540, 116x38): the key scan runs every tick
    # until a key or 15 s without one. The row being bound, the first, is
    # drawn on red (150, 32, 44).
    xdotool mousemove --window "$lwid" 538 559 click 1
    if until_colour "$lwid" 460 315 '$1 == 150 && $2 == 32 && $3 == 44'; then
      s=$(shares "$lpid" "$bpid")
      echo "  binding keys: $(said "$s") (goal <= 1.5)"
      until_colour "$lwid" 460 315 '$1 != 150' || true  # the binding's 15 s are over
    else
      echo "  binding keys: did not start" >&2
    fi
    xdotool mousemove 2090 790
  fi
  # Minimised, beside a bare window with no timer at all, minimised too: what
  # the launcher still does when nothing of it is shown.
  kill "$bpid" 2>/dev/null || true
  wait "$bpid" 2>/dev/null || true
  WINEPREFIX=$backdrop_prefix /usr/lib/wine/wineserver -w
  WINEPREFIX=$backdrop_prefix /usr/lib/wine/wine64 "$bin/bare_window.exe" &
  bpid=$!
  bwid=$(find_window bare)
  [ -n "$bwid" ] || { echo "the bare window did not open" >&2; kill "$lpid" "$bpid"; return 1; }
  xdotool windowminimize "$lwid"
  xdotool windowminimize "$bwid"
  sleep 2
  ratios=()
  local bares=()
  for round in 1 2 3; do
    s=$(shares "$lpid" "$bpid")
    set -- $s
    echo "  minimised, round $round: launcher $1 % (window $2, Wine server $3), bare window with no timer $4 %, ratio $(ratio_of "$s")"
    ratios+=("$(ratio_of "$s")")
    bares+=("$4")
  done
  minimised_ratio[$page]=$(median3 "${ratios[@]}")
  minimised_backdrop[$page]=$(median3 "${bares[@]}")
  echo "  minimised, median ratio to the bare window: ${minimised_ratio[$page]} (goal <= 1.1)"
  kill "$lpid" "$bpid" 2>/dev/null || true
  wait "$lpid" "$bpid" 2>/dev/null || true
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wineserver -w
  WINEPREFIX=$backdrop_prefix /usr/lib/wine/wineserver -w
}
# A bare window whose timers do nothing: what the wake-ups alone cost (under
# Wine a timer's tick is far from free, whatever it does).
declare -A plain_share
plain() {  # title to print, timer periods...
  local what=$1
  shift
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wine64 "$bin/bare_window.exe" "$@" &
  local pid=$! s srv a b c d
  [ -n "$(find_window bare)" ] || { echo "the bare window did not open" >&2; return 1; }
  sleep 2
  srv=$(server_pid "$launcher_prefix")
  a=$(ticks "$pid"); b=$(ticks "$srv")
  sleep 10
  c=$(ticks "$pid"); d=$(ticks "$srv")
  s=$(awk -v p=$((c - a)) -v v=$((d - b)) 'BEGIN { printf "%.2f", (p + v) / 100 }')
  echo "$what: $s %"
  plain_share[$what]=$s
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wineserver -w
}
# "Show animations" off: the launcher on Setup (the first page without a
# build), beside a bare window with no timer, both shown.
still() {
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wine64 "$bin/system_animations.exe" 0
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wine64 "$bin/Corvane.exe" &
  local lpid=$!
  WINEPREFIX=$backdrop_prefix /usr/lib/wine/wine64 "$bin/bare_window.exe" &
  local bpid=$!
  local lwid bwid
  lwid=$(find_window Corvane)
  bwid=$(find_window bare)
  if [ -n "$lwid" ] && [ -n "$bwid" ]; then
    xdotool windowmove "$lwid" 0 0 windowmove "$bwid" 1050 0
    xdotool mousemove 2090 790
    sleep 3
    local ratios=() s
    for round in 1 2 3; do
      s=$(shares "$lpid" "$bpid")
      set -- $s
      echo "  still, round $round: launcher $1 % (window $2, Wine server $3), bare window with no timer $4 %, ratio $(ratio_of "$s")"
      ratios+=("$(ratio_of "$s")")
    done
    echo "  still, median ratio to the bare window: $(median3 "${ratios[@]}") (goal <= 1.1)"
  else
    echo "a window did not open" >&2
  fi
  kill "$lpid" "$bpid" 2>/dev/null || true
  wait "$lpid" "$bpid" 2>/dev/null || true
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wineserver -w
  WINEPREFIX=$backdrop_prefix /usr/lib/wine/wineserver -w
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wine64 "$bin/system_animations.exe" 1
  WINEPREFIX=$launcher_prefix /usr/lib/wine/wineserver -w
}
for page in "$@"; do
  if [ "$page" = still ]; then
    echo "launcher with animations off, a bare window with no timer beside it:"
    still
    continue
  fi
  case $page in
    "Play offline") index=0 ;;
    "Play online") index=1 ;;
    Controls) index=2 ;;
    Settings) index=3 ;;
    Setup) index=4 ;;
    *) echo "no page $page (Play offline, Play online, Controls, Settings or Setup)" >&2; exit 2 ;;
  esac
  echo "launcher on $page, the backdrop alone beside it:"
  measure "$page" $(( index * 54 + 199 ))
done
# Minimised, the frames stop and what is left on the Controls page is its
# timer and the polling (the page stays the shown one). The two pages ran at
# different times, so what the page adds is taken from their ratios to the
# backdrop beside them, at the backdrop's mean share.
if [ -n "${shown_ratio[Controls]:-}" ] && [ -n "${shown_ratio[Play offline]:-}" ]; then
  awk -v c="${shown_ratio[Controls]}" -v p="${shown_ratio[Play offline]}" \
      -v b="${shown_backdrop[Controls]}" -v bp="${shown_backdrop[Play offline]}" \
      -v cm="${minimised_ratio[Controls]}" -v pm="${minimised_ratio[Play offline]}" \
      -v bm="${minimised_backdrop[Controls]}" -v bmp="${minimised_backdrop[Play offline]}" \
    'BEGIN { printf "the Controls page adds %.1f %% of one core to the launcher idle on Play offline, %.1f %% with the window minimised (goal <= 1 %%)\n", (c - p) * (b + bp) / 2, (cm - pm) * (bm + bmp) / 2 }'
fi
