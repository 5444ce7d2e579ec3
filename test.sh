#!/usr/bin/env bash
# Installs what is missing, checks the layer order of the includes, builds, and runs every test suite;
# then the core tests again under AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer,
# then runs the fuzz targets briefly; then builds the Windows programs of both architectures with mingw-w64
# and tests them under Wine (TESSARIN_WINDOWS=0 leaves that stage out). The Windows window needs Qt built
# for mingw (half an hour on two cores): the stage builds and opens it where that Qt is already cached, or
# builds it with TESSARIN_WINDOWS_GUI=1, so a run from empty caches stays within its time. Non-zero on any
# failure. The configurations are the CMake presets of CMakePresets.json, so each stage can be run by hand
# (cmake --preset tsan, ...).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh

jobs=$(nproc)

echo "== layer order of the includes"
scripts/check-layers.sh

echo "== formatting"
scripts/check-format.sh

echo "== build and test"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan-ubsan >/dev/null
cmake --build --preset asan-ubsan
ctest --preset asan-ubsan -j"$jobs"

echo "== ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan
# ThreadSanitizer of this compiler cannot map its shadow memory under the kernel's full address-space
# randomisation; setarch -R turns that off for the test run only.
setarch "$(uname -m)" -R ctest --preset tsan -j"$jobs"

echo "== fuzz targets, briefly"
# About ten seconds each: enough to replay the seed corpora and catch a fresh fault on the paths they
# open; longer runs are scripts/fuzz.sh SECONDS.
scripts/fuzz.sh 10

if [ "${TESSARIN_WINDOWS:-1}" = 1 ]; then
  # Both architectures: 32-bit printer libraries need the 32-bit build. The dependencies are cached
  # outside the clone (scripts/build-windows.sh); the end-to-end checks compare with the Linux build above.
  for arch in x64 x86; do
    echo "== Windows $arch: mingw-w64 build, tests under Wine"
    start=$SECONDS
    gui=${TESSARIN_WINDOWS_GUI:-$(scripts/build-windows.sh "$arch" --qt-cached)}
    [ "$gui" = 1 ] || echo "(no Qt for mingw $arch in the cache: the window is left out; TESSARIN_WINDOWS_GUI=1 builds it)"
    TESSARIN_WINDOWS_GUI=$gui scripts/build-windows.sh "$arch"
    TESSARIN_WINDOWS_GUI=$gui tests/windows/wine-tests.sh "$arch"
    echo "== Windows $arch: $((SECONDS - start)) s"
  done
fi

echo "== all test suites passed"
