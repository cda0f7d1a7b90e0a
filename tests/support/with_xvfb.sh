#!/usr/bin/env bash
# Runs a command with a private X server of its own: starts Xvfb on a free
# display, runs the command and stops the server it started. Xvfb tells on
# -displayfd once it holds the display and listens; a server that finds the
# display taken (two runs that picked it at once) exits without telling, and
# the next display is tried. A socket that exists says nothing: it may be the
# other run's.
set -u
ready=$(mktemp)
xpid=
for n in $(seq 90 140); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  : > "$ready"
  Xvfb ":$n" -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 200); do
    [ -s "$ready" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$ready" ] && kill -0 "$xpid" 2>/dev/null; then disp=$n; break; fi
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
  xpid=
done
rm -f "$ready"
if [ -z "$xpid" ]; then echo "with_xvfb: no free X display in :90 to :140" >&2; exit 1; fi
export DISPLAY=":$disp"
"$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
