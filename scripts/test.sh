#!/usr/bin/env bash
# Builds everything and runs every test, from a clean clone on a fresh Debian machine:
# the suite as the program is built; the same suite built with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer (any report fails its test), with the fuzz targets run
# for a short while each; the release preset (the program and the benchmarks without the
# tests); then the Windows build under Wine, wherever Qt for Windows is at hand.
#
# Compiles go through ccache when it is installed (the build finds it). Each build starts
# while the suite before it runs, since a test that waits on the stand-ins leaves the
# processors idle; the suites themselves run one after the other, so that no test meets
# more load than one suite and one build make.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

scripts/install-deps.sh
scripts/check-format.sh
scripts/check-layers.sh

jobs="$(nproc)"
started="$(date +%s)"
step() { echo "== $1 ($(($(date +%s) - started)) s)"; }

windows=false
if [ -n "${TAVORO_QT_WINDOWS:-}" ] || [ -d ../shared/qt6-mingw/lib/cmake/Qt6 ]; then
    windows=true
fi

# Builds started in the background; each one's output goes to its log, shown if it fails.
background=()
start() {
    local name="$1"
    shift
    # A group of its own, so that stopping it stops its compilers too.
    setsid "$@" >"build/$name.log" 2>&1 &
    background+=("$!:$name")
}
finish() {
    local entry failed=0
    for entry in "${background[@]}"; do
        if ! wait "${entry%%:*}"; then
            echo "== ${entry#*:} failed:"
            cat "build/${entry#*:}.log"
            failed=1
        fi
    done
    background=()
    return "$failed"
}
# A failure ends the run: what still builds in the background ends with it.
stop_background() {
    local entry
    for entry in "${background[@]}"; do
        kill -- "-${entry%%:*}" 2>/dev/null || true
    done
}
trap stop_background EXIT
mkdir -p build

build=build/test
windows_options=()
if $windows; then
    # The Wine tests are part of this build from the start, so that the Windows run needs
    # no second configuration of it.
    windows_options=(-DTAVORO_WINDOWS_BIN="$root/build/windows/bin")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORO_BUILD_TESTS=ON \
    "${windows_options[@]}"
sanitized=build/test-asan
cmake -S . -B "$sanitized" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DTAVORO_WITH_ASAN=ON -DTAVORO_BUILD_FUZZERS=ON -DTAVORO_BUILD_TESTS=ON \
    -DTAVORO_BUILD_BENCHMARKS=OFF

step "build $build"
cmake --build "$build" -j"$jobs"

start sanitized-build cmake --build "$sanitized" -j"$jobs"
step "tests in $build"
# The Wine tests, when this build has them, run with the Windows suite below.
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600 -LE wine)
step "build $sanitized"
finish

start release-build sh -c "cmake --preset release >/dev/null && cmake --build build/release -j$jobs"
if $windows; then
    start windows-build scripts/build-windows.sh
fi
step "tests in $sanitized"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"
(cd "$sanitized" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 900)
step "release preset and Windows build"
finish

if $windows; then
    step "Windows tests"
    TAVORO_LINUX_BUILD="$build" scripts/test-windows.sh
fi
step "done"
