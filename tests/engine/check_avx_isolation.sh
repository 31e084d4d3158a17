#!/usr/bin/env bash
# Fails when AVX code could run on a machine without AVX: every object except the units
# built with AVX (named ...Avx.cpp) must be free of VEX-encoded instructions, and inside those
# only the entry points named with --entry may be symbols the linker could pick for another
# unit's call.
#   check_avx_isolation.sh --entry 'ns::name(' [--entry ...] OBJECT...
set -euo pipefail
entries=()
while [[ $# -gt 0 && "$1" == "--entry" ]]; do
    entries+=("$2")
    shift 2
done
status=0
for object in "$@"; do
    listing=$(objdump -d --no-show-raw-insn -C "$object")
    # Functions that contain VEX-encoded (v-prefixed) instructions.
    vex_functions=$(printf '%s\n' "$listing" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
        /^ +[0-9a-f]+:\t/ { split($0, parts, "\t"); insn = parts[2]; if (insn ~ /^v[a-z]/ || insn ~ /%ymm/) found[name] = 1 }
        END { for (n in found) print n }')
    if [[ "$(basename "$object")" != *Avx.cpp.o ]]; then
        if [[ -n "$vex_functions" ]]; then
            echo "AVX instructions outside the units built with AVX, in $(basename "$object"):"
            printf '  %s\n' "$vex_functions"
            status=1
        fi
        continue
    fi
    # Inside an AVX unit: every function with VEX code must be local, bar the entry points.
    exported=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TWVu]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
    while IFS= read -r fn; do
        [[ -z "$fn" ]] && continue
        entry=false
        for prefix in "${entries[@]}"; do
            [[ "$fn" == "$prefix"* ]] && entry=true
        done
        $entry && continue
        if printf '%s\n' "$exported" | grep -Fxq -- "$fn"; then
            echo "AVX code in a symbol another unit could link to: $fn"
            status=1
        fi
    done <<< "$vex_functions"
done
if [[ $status -eq 0 ]]; then
    echo "AVX code is confined to the units built with AVX, behind their entry points"
fi
exit $status
