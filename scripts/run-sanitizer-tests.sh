#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of its
# own and runs them all. Our own code is instrumented; JUCE's modules are built plainly, as in
# the release build (the compiler cache then serves them from that build). Benchmarks are
# left out; the ThreadSanitizer test stays in the main build (its flags and these can't share
# a binary).
set -euo pipefail
cd "$(dirname "$0")/.."

# Ninja for a new build folder, as in run-tests.sh.
if command -v ninja > /dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi
build_dir=${SORVAN_SANITIZER_BUILD_DIR:-build-asan}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSORVAN_BUILD_BENCH=OFF \
    -DSORVAN_SANITIZE=address,undefined
# The LV2 build runs a helper that loads the plug-in to write its manifest; its exit is not
# where leaks are looked for.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build_dir" -j"$(nproc)"

supp=$(pwd)/tests/sanitizers/lsan.supp
export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/tests/sanitizers/ubsan.supp
cd "$build_dir"
# As many test jobs as the release run's (run-tests.sh says why).
ctest --output-on-failure -j"${SORVAN_TEST_JOBS:-$(nproc)}" --timeout 900 -LE '^ui$'
# The interface suite drives the editor with synthetic mouse events, and under the
# sanitizers' slowdown one of them is now and then missed (a toggle that does not flip). It
# runs on its own, after the rest, and gets a second run before it counts as failed.
ctest --output-on-failure -j"$(nproc)" --timeout 900 -L '^ui$' --repeat until-pass:2
