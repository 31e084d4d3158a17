#!/usr/bin/env bash
# Installs what building and testing Sorvan needs on Debian 12, skipping packages that
# are already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config binutils ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    juce-modules-source lv2-dev lilv-utils liblilv-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev
    libflac-dev libvorbis-dev libogg-dev
    libexpat1-dev rapidjson-dev
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
    xvfb xauth
    fonts-inter libgl1-mesa-dri
    fonts-droid-fallback fonts-dejavu-core
    g++-aarch64-linux-gnu qemu-user
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
