#!/usr/bin/env bash
# Tool downloads for real: archives made from the test doubles, served by the
# local HTTPS server, unpacked by the archive tool double in the system folder.
# usage: run_toolchain_tests.sh BIN_DIR TEST_EXE
set -eu
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
/usr/bin/python3 "$here/make_tool_zips.py" "$bin" "$files"
CV_HTTPS_FILES=$files CV_HTTPS_SYSTEM_TOOLS="$bin/tar.exe" "$here/../https/run_https_tests.sh" "$2"
