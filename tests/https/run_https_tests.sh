#!/usr/bin/env bash
exec "$(dirname "$0")/../../tools/wine-run" "$@"
