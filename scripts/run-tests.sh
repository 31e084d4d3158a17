#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: as released, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the engine's tests on arm64 under qemu.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build_dir=${SORVAN_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$(nproc)"
./scripts/run-arm64-tests.sh
(cd "$build_dir" && ctest --output-on-failure -j"$(nproc)")
./scripts/run-sanitizer-tests.sh
