#!/usr/bin/env bash
# Starts the Standalone under a virtual display and passes when it is still running after
# a few seconds. Skips (exit 77) when xvfb-run is not installed. Runs with a scratch HOME
# so the user's own Standalone settings are neither read nor written. A third argument
# replaces the virtual display's server arguments (a display without OpenGL, say).
set -uo pipefail
app=$1
seconds=${2:-4}
server_args=${3:-"-screen 0 1280x1024x24"}

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is not installed; skipping"
    exit 77
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# The Standalone's own status is kept in a file: xvfb-run's exit can also report trouble
# tidying up its display, which says nothing about the Standalone.
status_file="$home/status"
HOME="$home" xvfb-run -a -n 160 -s "$server_args" sh -c 'timeout -k 5 "$1" "$2"; echo $? > "$3"' \
    smoke "$seconds" "$app" "$status_file"
status=$(cat "$status_file" 2>/dev/null || echo "no status")
if [ "$status" = 124 ]; then
    echo "the Standalone ran for ${seconds} s"
    exit 0
fi
echo "the Standalone ended early with status $status"
exit 1
