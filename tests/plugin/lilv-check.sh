#!/usr/bin/env bash
# Reads the built LV2 bundle with the system's lilv, the library most LV2 hosts use: the
# bundle must list the plug-in under its URI, by name, as a reverb, with a binary that exists
# and the features it needs. Skips (exit 77) when the lilv tools or the LV2 core description
# (which names the classes) are not installed.
set -euo pipefail
bundle=$1
uri=$2

if ! command -v lv2info >/dev/null || ! command -v lv2ls >/dev/null; then
    echo "lv2info and lv2ls (lilv-utils) are not installed; skipping"
    exit 77
fi

# lilv names a plug-in's class from the LV2 core description; the search path holds that
# and the built bundle alone, so that no installed copy stands in for it.
core=""
for dir in "$(pkg-config --variable=lv2dir lv2 2>/dev/null || true)" /usr/lib/lv2 /usr/local/lib/lv2; do
    if [ -n "$dir" ] && [ -f "$dir/core.lv2/manifest.ttl" ]; then
        core=$dir/core.lv2
        break
    fi
done
if [ -z "$core" ]; then
    echo "the LV2 core description (lv2-dev) is not installed; skipping"
    exit 77
fi
search=$(mktemp -d)
trap 'rm -rf "$search"' EXIT
ln -s "$(cd "$bundle" && pwd)" "$search/"
ln -s "$core" "$search/"
export LV2_PATH=$search
lv2ls | grep -qxF "$uri" || { echo "lv2ls does not list $uri"; exit 1; }

info=$(lv2info "$uri")
grep -qE '^[[:space:]]*Name:[[:space:]]+Sorvan$' <<<"$info" || { echo "wrong or missing name"; exit 1; }
grep -qE '^[[:space:]]*Class:[[:space:]]+Reverb' <<<"$info" ||
    { echo "not a reverb: $(grep -m1 -E '^[[:space:]]*Class:' <<<"$info")"; exit 1; }
binary=$(sed -nE 's|^[[:space:]]*Binary:[[:space:]]+file://([^[:space:]]+)$|\1|p' <<<"$info" | head -n 1)
[ -f "$binary" ] || { echo "binary '$binary' does not exist"; exit 1; }
grep -q 'urid#map' <<<"$info" || { echo "the urid map feature is not declared"; exit 1; }
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    grep -qE "Symbol:[[:space:]]+$port\$" <<<"$info" || { echo "port $port missing"; exit 1; }
done
echo "lilv reads $uri from $bundle"
