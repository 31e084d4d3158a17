#!/usr/bin/env bash
# Fuzzes what users and hosts hand the product, with clang 14's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer over the project and JUCE's modules alike.
#
#   scripts/fuzz.sh TARGET[,TARGET...] SECONDS
#
# TARGET is one of match_clip, clip_archive, preset_file, preset_pack, settings_lines,
# host_state, settings_file, or "all"; several targets run side by side. Everything lives in a build folder
# of its own (build-fuzz, or SORVAN_FUZZ_BUILD_DIR):
#   corpus/TARGET     what the fuzzer keeps between runs (seeds are never written to)
#   seeds/TARGET      the seed maker's inputs, made again by every run
#   findings/TARGET   inputs that crashed, hung or ran out of memory, as libFuzzer names them
#   logs/TARGET.log   libFuzzer's output
# Replay a finding with its target: build-fuzz/tests/fuzz/sorvan_fuzz_TARGET FILE.
#
# The fuzzer runs in fork mode and goes on past a crash, a hang or an out-of-memory input,
# so a known fault does not end the run. FUZZ_WORKERS (default 1) processes fuzz each
# target; keep targets × workers within the cores you may use. FUZZ_BUILD_JOBS (default 4)
# compiles. Further libFuzzer options go in FUZZ_ARGS. Several invocations may run at once:
# the build and the seeds are made under a lock.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

all_targets=(match_clip clip_archive preset_file preset_pack settings_lines host_state settings_file)
usage() {
    echo "usage: $0 TARGET[,TARGET...]|all SECONDS   (targets: ${all_targets[*]})" >&2
    exit 2
}
[ $# -eq 2 ] || usage
[[ $2 =~ ^[1-9][0-9]*$ ]] || usage
seconds=$2
if [ "$1" = all ]; then
    targets=("${all_targets[@]}")
else
    IFS=, read -r -a targets <<< "$1"
fi
for t in "${targets[@]}"; do
    [[ " ${all_targets[*]} " == *" $t "* ]] || usage
done

workers=${FUZZ_WORKERS:-1}
build_jobs=${FUZZ_BUILD_JOBS:-4}
build_dir=$(realpath -m "${SORVAN_FUZZ_BUILD_DIR:-build-fuzz}")

# The project's own dependencies, then the compiler and its fuzzing and sanitizer runtimes.
./scripts/install-deps.sh
missing=()
for p in clang-14 libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Ninja for a new build folder, as in run-tests.sh.
if command -v ninja > /dev/null; then export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}; fi

supp=$root/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp

mkdir -p "$build_dir"
(
    flock 9
    # Every object, JUCE's modules included (the flags reach them through CMake's own), is
    # instrumented for coverage and checked by both sanitizers; our own code also gets the
    # sanitizer build's settings.
    instrument="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -gline-tables-only"
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        "-DCMAKE_C_FLAGS=$instrument" "-DCMAKE_CXX_FLAGS=$instrument" \
        "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
        "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined" \
        -DSORVAN_SANITIZE=address,undefined -DSORVAN_FUZZ=ON -DSORVAN_BUILD_BENCH=OFF > /dev/null
    build_targets=(sorvan_fuzz_seeds)
    for t in "${targets[@]}"; do
        build_targets+=("sorvan_fuzz_$t")
    done
    cmake --build "$build_dir" -j"$build_jobs" --target "${build_targets[@]}"
    # Made again when the seed maker changed. Its own leaks at exit (the system's encoders)
    # are no finding.
    maker=$build_dir/tests/fuzz/sorvan_fuzz_seeds
    if [ ! -f "$build_dir/seeds/.made" ] || [ "$maker" -nt "$build_dir/seeds/.made" ]; then
        rm -rf "$build_dir/tmp/seeds"
        mkdir -p "$build_dir/tmp/seeds"
        ASAN_OPTIONS=detect_leaks=0 TMPDIR=$build_dir/tmp/seeds "$maker" "$build_dir/seeds"
        rm -rf "$build_dir/tmp/seeds"
        touch "$build_dir/seeds/.made"
    fi
) 9> "$build_dir/.lock"

run() {
    local t=$1
    local corpus=$build_dir/corpus/$t findings=$build_dir/findings/$t scratch=$build_dir/tmp/$t
    local log=$build_dir/logs/$t.log
    mkdir -p "$corpus" "$findings" "$(dirname "$log")"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    local dict=()
    [ -f "$build_dir/seeds/$t.dict" ] && dict=("-dict=$build_dir/seeds/$t.dict")
    # Texts and archives as large as the product reads (a preset file's 1 MiB): nesting and
    # quadratic costs only show in long inputs, and libFuzzer caps them at 4 KiB by default.
    local length=()
    case $t in
    preset_file | preset_pack | settings_lines | host_state | settings_file) length=(-max_len=1048576) ;;
    esac
    # A hang is an input that takes more than 10 s; one input may take 2 GB.
    # shellcheck disable=SC2086
    TMPDIR=$scratch "$build_dir/tests/fuzz/sorvan_fuzz_$t" \
        -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_funcs=0 -print_final_stats=1 \
        -artifact_prefix="$findings/" "${dict[@]}" "${length[@]}" ${FUZZ_ARGS:-} \
        "$corpus" "$build_dir/seeds/$t" > "$log" 2>&1 || true
    rm -rf "$scratch"
    local last
    last=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
    echo "$t: ${last:-no statistics, see $log}"
    echo "$t: $(find "$findings" -type f | wc -l) findings in $findings, log in $log"
}

echo "Fuzzing ${targets[*]} for $seconds s, $workers worker(s) each"
pids=()
for t in "${targets[@]}"; do
    run "$t" &
    pids+=($!)
done
for pid in "${pids[@]}"; do
    wait "$pid"
done
