#!/usr/bin/env bash
# Fails when AVX code could run on the 4-wide path: every engine object except the 8-wide
# renderer must be free of VEX-encoded instructions, and inside the 8-wide renderer's object
# only the entry point may be a symbol the linker could pick for another unit's call.
set -euo pipefail
status=0
for object in "$@"; do
    listing=$(objdump -d --no-show-raw-insn -C "$object")
    # Functions that contain VEX-encoded (v-prefixed) instructions.
    vex_functions=$(printf '%s\n' "$listing" | awk '
        /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
        /^ +[0-9a-f]+:\t/ { split($0, parts, "\t"); insn = parts[2]; if (insn ~ /^v[a-z]/ || insn ~ /%ymm/) found[name] = 1 }
        END { for (n in found) print n }')
    if [[ "$object" != *ReverbChunkAvx* ]]; then
        if [[ -n "$vex_functions" ]]; then
            echo "AVX instructions outside the 8-wide renderer, in $(basename "$object"):"
            printf '  %s\n' "$vex_functions"
            status=1
        fi
        continue
    fi
    # Inside the AVX unit: every function with VEX code must be local, bar the entry point.
    exported=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TWVu]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
    while IFS= read -r fn; do
        [[ -z "$fn" ]] && continue
        [[ "$fn" == "sorvan::Reverb::AvxPath::chunk("* ]] && continue
        if printf '%s\n' "$exported" | grep -Fxq -- "$fn"; then
            echo "AVX code in a symbol another unit could link to: $fn"
            status=1
        fi
    done <<< "$vex_functions"
done
if [[ $status -eq 0 ]]; then
    echo "AVX code is confined to the 8-wide renderer"
fi
exit $status
