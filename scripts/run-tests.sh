#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: as released first (so a
# failure shows early), then the engine's tests on arm64 under qemu, then under
# AddressSanitizer and UndefinedBehaviorSanitizer. A second run on the same machine
# recompiles only what changed (ccache).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
# Ninja for new build folders: it starts the next compile as soon as one ends, across
# targets, with no make or dependency-scanning processes in between. A folder configured
# earlier keeps the generator it has.
if command -v ninja > /dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
build_dir=${SORVAN_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$(nproc)"
# Test jobs: half the processors beyond four. Many tests run several threads of their own
# (the match search up to eight), so one job per processor has them contend for processors
# and memory: the sanitizer build's tests took 25.3 processor-minutes at 8 jobs on 8
# processors, 16.0 at 2 jobs on 2 (bench/ci-cost.md).
test_jobs=$(nproc)
if [ "$test_jobs" -gt 4 ]; then test_jobs=$((test_jobs / 2)); fi
export SORVAN_TEST_JOBS=${SORVAN_TEST_JOBS:-$test_jobs}
(cd "$build_dir" && ctest --output-on-failure -j"$SORVAN_TEST_JOBS")
./scripts/run-arm64-tests.sh
./scripts/run-sanitizer-tests.sh
