#!/usr/bin/env bash
# The self-update against the local HTTPS server: release archives made from
# the test launchers, served with the listings the test writes, unpacked by the
# archive tool double in the system folder of the namespace's Wine prefix.
# usage: run_update_tests.sh BIN_DIR TEST_EXE [ARGS...]
set -eu
bin=$(cd "$1" && pwd)
test=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
/usr/bin/python3 "$here/make_update_zips.py" "$bin" "$files/archives"
CV_HTTPS_FILES=$files CV_HTTPS_SYSTEM_TOOLS="$bin/tar.exe" "$here/../https/run_https_tests.sh" "$test" "$@"
