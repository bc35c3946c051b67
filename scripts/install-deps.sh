#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
# With --windows: those the Windows cross-build and its tests under Wine need, the 32-bit
# side included (the SimConnect bridge is a 32-bit program, run by Wine's i386 half).
set -euo pipefail

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

if [ "${1:-}" = "--windows" ]; then
    packages=(
        cmake ninja-build python3 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
        qt6-base-dev-tools qt6-base-dev libgtest-dev wine wine64 wine32:i386 xvfb xauth x11-utils
        xdotool imagemagick
    )
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        # Its package lists come with the update below, as wine32 is then missing.
        $sudo dpkg --add-architecture i386
    fi
else
    packages=(
        cmake ninja-build g++ pkg-config
        qt6-base-dev qt6-qpa-plugins qt6-speech-dev qt6-declarative-dev qt6-speech-flite-plugin
        libgl-dev libgtest-dev libgmock-dev libbenchmark-dev
        xvfb xauth clang-format locales ccache
        clang libclang-rt-14-dev
    )
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if ((${#missing[@]} > 0)); then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
