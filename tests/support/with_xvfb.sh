#!/usr/bin/env bash
# Runs a command with a private X server of its own: starts Xvfb on a free
# display, runs the command and stops the server it started. Two runs that
# pick the same display at once are told apart by Xvfb's own lock file: the
# server that loses the race exits, and this script goes on to the next one.
set -u
xpid=
for n in $(seq 90 140); do
  [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do
    [ -e /tmp/.X11-unix/X$n ] && kill -0 "$xpid" 2>/dev/null && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$xpid" 2>/dev/null && [ -e /tmp/.X11-unix/X$n ]; then disp=$n; break; fi
  wait "$xpid" 2>/dev/null
  xpid=
done
if [ -z "$xpid" ]; then echo "with_xvfb: no free X display in :90 to :140" >&2; exit 1; fi
export DISPLAY=":$disp"
"$@"
rc=$?
kill "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
exit $rc
