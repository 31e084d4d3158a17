#!/usr/bin/env bash
# Cross-builds the engine and its tests for arm64 (4-wide NEON lanes) and runs the tests
# under qemu-user. The plug-in itself is not cross-built.
set -euo pipefail
cd "$(dirname "$0")/.."

# Ninja for a new build folder, as in run-tests.sh.
if command -v ninja > /dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
build_dir=${SORVAN_ARM64_BUILD_DIR:-build-arm64}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake" \
    -DSORVAN_BUILD_PLUGIN=OFF -DSORVAN_BUILD_BENCH=OFF
cmake --build "$build_dir" -j"${SORVAN_JOBS:-$(nproc)}" --target sorvan_engine_tests
# Emulation is several times slower than native, so the suite runs in parallel shards.
# The death test re-executes the test binary, which qemu-user cannot do without a binfmt
# registration; it runs in the native suite.
shards=${SORVAN_JOBS:-$(nproc)}
pids=()
for ((i = 0; i < shards; ++i)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i \
        qemu-aarch64 -L /usr/aarch64-linux-gnu "$build_dir/tests/sorvan_engine_tests" --gtest_brief=1 \
        --gtest_filter="-TapTablesDeathTest.*" > "$build_dir/shard-$i.log" 2>&1 &
    pids+=($!)
done
status=0
for ((i = 0; i < shards; ++i)); do
    if ! wait "${pids[$i]}"; then
        status=1
        cat "$build_dir/shard-$i.log"
    fi
done
[ "$status" -eq 0 ] && echo "arm64 engine tests passed in $shards shards under qemu"
exit "$status"
