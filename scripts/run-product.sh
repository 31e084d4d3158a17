#!/usr/bin/env bash
# Installs what is needed and builds Sorvan. The plug-in arrives with the processor;
# until then this builds the engine and its benchmark and runs the benchmark briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build_dir=${SORVAN_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$(nproc)"
"$build_dir"/bench/sorvan_bench --benchmark_min_time=0.2
