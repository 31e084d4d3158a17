#!/usr/bin/env bash
# Renders every named view of the user interface to OUTDIR/VIEW.png under a virtual
# display (builds the snapshot tool first). Extra arguments name the views to render.
set -euo pipefail
if [ $# -lt 1 ]; then
    echo "usage: scripts/snapshots.sh OUTDIR [VIEW...]" >&2
    exit 2
fi
out=$(realpath -m "$1")
shift
cd "$(dirname "$0")/.."

build_dir=${SORVAN_BUILD_DIR:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build_dir" -j"$(nproc)" --target sorvan_snapshots
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/tests/ui/sorvan_snapshots" "$out" "$@"
