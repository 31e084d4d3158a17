#!/usr/bin/env bash
# Installs what is needed, builds the plug-in, installs the VST3 and LV2 bundles into the
# user's plug-in folders (~/.vst3 and ~/.lv2) and starts the Standalone.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build_dir=${SORVAN_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$(nproc)" --target SorvanPlugin_All

artefacts="$build_dir/plugin/SorvanPlugin_artefacts"
find_product() {
    find "$artefacts" -path "*/$1" -print -quit
}

install_bundle() {
    local bundle=$1 folder=$2
    if [ -z "$bundle" ]; then
        echo "The build made no $3 bundle." >&2
        exit 1
    fi
    mkdir -p "$folder"
    rm -rf "${folder:?}/$(basename "$bundle")"
    cp -R "$bundle" "$folder/"
    echo "Installed $(basename "$bundle") into $folder"
}

install_bundle "$(find_product VST3/Sorvan.vst3)" "$HOME/.vst3" VST3
install_bundle "$(find_product LV2/Sorvan.lv2)" "$HOME/.lv2" LV2

app=$(find_product Standalone/Sorvan)
# An absolute path, so the command shown works from any folder.
[ -n "$app" ] && app=$(realpath "$app")
if [ -z "${DISPLAY:-}" ]; then
    echo "No display found: the Standalone needs one. Start it from a desktop session with:"
    echo "    $app"
    exit 0
fi
echo "Starting the Standalone: $app"
exec "$app"
