#!/usr/bin/env bash
# Starts the Standalone under a virtual display and passes when it is still running after
# a few seconds. Skips (exit 77) when xvfb-run is not installed. Runs with a scratch HOME
# so the user's own Standalone settings are neither read nor written.
set -uo pipefail
app=$1
seconds=${2:-4}

if ! command -v xvfb-run >/dev/null; then
    echo "xvfb-run is not installed; skipping"
    exit 77
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" xvfb-run -a timeout -k 5 "$seconds" "$app"
status=$?
if [ "$status" -eq 124 ]; then
    echo "the Standalone ran for ${seconds} s"
    exit 0
fi
echo "the Standalone ended early with status $status"
exit 1
