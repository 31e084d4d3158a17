#!/usr/bin/env bash
# Measures what the README's test command costs on a fresh clone, as CI runs it, and where
# the cost goes: processor time (user + system) and wall time per phase, per compiled unit
# and per link, the compiler cache's hits, and ctest's time per test.
#
#   bench/ci-cost.sh [--cpus LIST] [--cache DIR] [--out DIR] [--phase full|release] [REV]
#
#   REV       commit of this repository to measure (default HEAD), cloned afresh into OUT/src
#   --cpus    processors the run may use, as taskset takes them (default 0-3: the scripts
#             then build with -j4 and run 4 test jobs; 0,1 is the 2-core check)
#   --cache   compiler cache folder (default OUT/ccache, new and empty: a cold run). Give the
#             folder of an earlier run to measure the hits of a second clone in another folder
#   --phase   full: `bash .ci/run` (default); release: the test script up to its release build
#             (what the hit rate of a second clone is measured on)
#   --out     where the clone, the logs and the summary go (default a new folder in /tmp)
#
# Nothing in the measured scripts changes: small stand-ins for cmake, ctest, qemu-aarch64 and
# the compilers, first on PATH, record each call's wall, user and system time and peak memory
# (GNU time) in OUT/calls.tsv, then run the real program. OUT/summary.txt holds the figures.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cpus=0-3
cache=
out=
phase=full
rev=HEAD
while [ $# -gt 0 ]; do
    case "$1" in
        --cpus) cpus=$2; shift 2 ;;
        --cache) cache=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --phase) phase=$2; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
        *) rev=$1; shift ;;
    esac
done
[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 2; }

out=${out:-$(mktemp -d /tmp/ci-cost.XXXXXX)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cache=${cache:-$out/ccache}
mkdir -p "$cache"
log=$out/calls.tsv
: > "$log"

# The stand-ins. Each appends: what, label, wall s, user s, system s, peak kB.
shims=$out/shims
mkdir -p "$shims"
shim() { # name real-program label-expression
    cat > "$shims/$1" <<EOF
#!/usr/bin/env bash
$3
exec /usr/bin/time -q -a -o "\$SORVAN_CI_COST_LOG" -f "$1\t\$label\t%e\t%U\t%S\t%M" $2 "\$@"
EOF
    chmod +x "$shims/$1"
    # The compiler cache knows a compiler by its size and time: the same in every run, so a
    # second run's clone can hit the first run's entries.
    touch -d 2000-01-01 "$shims/$1"
}
# A compiler call is named by its output, a cmake call by what it does and its folder.
compiler_label='label=; prev=; for a in "$@"; do [ "$prev" = -o ] && label=$a; prev=$a; done
label=${label#$PWD/}; label="${PWD#$SORVAN_CI_COST_SRC/}/$label"'
for cc in gcc g++ aarch64-linux-gnu-gcc aarch64-linux-gnu-g++; do
    shim "$cc" "$(command -v "$cc")" "$compiler_label"
done
shim cmake "$(command -v cmake)" 'label="$*"; case "$label" in
    *--build*) label="build $(basename "${label#*--build }" | cut -d" " -f1)" ;;
    *-B*) label="configure $(basename "${label#*-B }" | cut -d" " -f1)" ;;
    -E*|-P*) label="tool" ;; esac'
shim ctest "$(command -v ctest)" 'label="$(basename "$PWD") $*"'
shim qemu-aarch64 "$(command -v qemu-aarch64 || echo /usr/bin/qemu-aarch64)" 'label=arm64'

rev=$(git -C "$repo" rev-parse --verify "$rev^{commit}")
rm -rf "$out/src"
git clone -q "$repo" "$out/src"
git -C "$out/src" checkout -q "$rev"
echo "measuring $(git -C "$out/src" log -1 --format='%h %s' | cut -c1-80)"
echo "in $out/src, cache $cache, processors $cpus"

cd "$out/src"
export PATH=$shims:$PATH CC=$shims/gcc CXX=$shims/g++ CCACHE_DIR=$cache
export SORVAN_CI_COST_LOG=$log SORVAN_CI_COST_SRC=$out/src
# This run's own counts, even if another run shares the cache.
export CCACHE_STATSLOG=$out/ccache-stats.log
status=0
case "$phase" in
    full) command=(bash .ci/run) ;;
    # The test script's own lines, up to and including its release build.
    release) command=(bash -c "$(sed -n '1,/^cmake --build/p' scripts/run-tests.sh)" scripts/run-tests.sh) ;;
    *) echo "unknown phase $phase" >&2; exit 2 ;;
esac
/usr/bin/time -q -o "$out/total.txt" -f "%e\t%U\t%S\t%M" \
    taskset -c "$cpus" "${command[@]}" > "$out/run.log" 2>&1 || status=$?
ccache --show-log-stats > "$out/ccache.txt" 2>&1 || true

{
    echo "commit $(git log -1 --format=%h) · processors $cpus · phase $phase · exit $status"
    awk -F'\t' '{ printf "whole command: %.1f min wall, %.1f CPU-min (user %.1f + system %.1f)\n",
        $1 / 60, ($2 + $3) / 60, $2 / 60, $3 / 60 }' "$out/total.txt"
    echo
    echo "per phase (wall and CPU minutes; a build's CPU includes every compile and link under it):"
    awk -F'\t' '$1 == "cmake" || $1 == "ctest" {
            printf "  %-40s %6.1f wall %6.1f CPU (user %5.1f sys %5.1f)\n",
                substr($1 " " $2, 1, 40), $3 / 60, ($4 + $5) / 60, $4 / 60, $5 / 60 }
        $1 == "qemu-aarch64" { qw = $3 > qw ? $3 : qw; qc += $4 + $5 }
        END { if (qc) printf "  %-40s %6.1f wall %6.1f CPU (shards in parallel)\n", "arm64 tests under qemu", qw / 60, qc / 60 }' "$log" |
        grep -v ' tool '
    echo
    echo "compiles and links by kind (CPU minutes, calls):"
    awk -F'\t' '$1 ~ /gcc|g\+\+/ {
            kind = "our units"
            if ($2 ~ /\.gch$/) kind = "precompiled headers"
            else if ($2 !~ /\.o$/) kind = "links"
            else if ($2 ~ /juce_|JuceLibraryCode|_VST3|_LV2|_Standalone/) kind = "JUCE modules and wrappers"
            if ($1 ~ /aarch64/) kind = kind " (arm64)"
            split($2, p, "/"); if (p[1] ~ /asan/) kind = kind " (sanitizer build)"
            c[kind] += $4 + $5; s[kind] += $5; n[kind]++ }
        END { for (k in c) printf "  %-50s %6.1f CPU (sys %5.1f) %5d calls\n", k, c[k] / 60, s[k] / 60, n[k] }' "$log"
    echo
    echo "the 25 costliest compiler and linker calls (CPU s, peak MB, output):"
    awk -F'\t' '$1 ~ /gcc|g\+\+/ { printf "  %7.1f %6.0f  %s\n", $4 + $5, $6 / 1024, $2 }' "$log" | sort -rn | head -25
    echo
    echo "compiler cache:"
    grep -E 'Hits|Misses|Uncacheable|Errors' "$out/ccache.txt" | sed 's/^/  /'
    for dir in build build-asan; do
        if [ -f "$dir/Testing/Temporary/LastTest.log" ]; then
            echo
            echo "the 10 longest tests in $dir (wall s):"
            awk '/^[0-9]+\/[0-9]+ Testing: /{ name = $3 } /^Test time = /{ printf "  %8.1f  %s\n", $4, name }' \
                "$dir/Testing/Temporary/LastTest.log" | sort -rn | head -10
        fi
    done
} > "$out/summary.txt"
cat "$out/summary.txt"
echo "details: $out/calls.tsv, $out/run.log"
exit "$status"
