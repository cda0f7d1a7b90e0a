#!/usr/bin/env bash
# Checks the lobby server's systemd unit without a running systemd:
# systemd-analyze verify in a private root (the host's own unit files, the
# program where the unit expects it), where any remark at all fails the
# test, and the offline security review, which must keep the exposure at
# 2.0 or below ("OK").
# usage: check_service_unit.sh UNIT_FILE SERVER_PROGRAM
set -eu
unit=$1 program=$2
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
name=$(basename "$unit")
mkdir -p "$root/usr/local/bin" "$root/etc/systemd/system" "$root/usr/lib/systemd"
cp -r /lib/systemd/system "$root/usr/lib/systemd/"
exe=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -n "$exe" ] || { echo "$name has no ExecStart"; exit 1; }
mkdir -p "$root$(dirname "$exe")"
cp "$program" "$root$exe"
cp "$unit" "$root/etc/systemd/system/$name"

echo "== systemd-analyze verify $name"
if ! out=$(systemd-analyze verify --root="$root" "/etc/systemd/system/$name" 2>&1) || [ -n "$out" ]; then
  echo "$out"
  echo "FAILED: systemd-analyze verify found problems in $name"
  exit 1
fi
echo "no problems"

echo "== systemd-analyze security --offline=yes $name"
if ! systemd-analyze security --offline=yes --root="$root" --threshold=20 --no-pager "$name"; then
  echo "FAILED: the exposure of $name is above 2.0"
  exit 1
fi
