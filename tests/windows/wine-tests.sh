#!/usr/bin/env bash
# Every Windows check under Wine for one architecture: the core tests, the end-to-end prints, the setup.
#   tests/windows/wine-tests.sh x64|x86      (after scripts/build-windows.sh and the Linux build in build/)
set -euo pipefail
arch=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-${TESSARIN_WINDOWS_CACHE:-/var/cache/tessarin-windows}/wineprefix}
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
ctest --test-dir "$root/build-windows-$arch" -L core --output-on-failure -j2
"$root/tests/windows/wine-e2e.sh" "$root/build-windows-$arch" "$root/build" "$arch"
"$root/tests/windows/wine-setup.sh" "$root/build-windows-$arch" "$root/build" "$arch"
# The window, where the build has one (TESSARIN_WINDOWS_GUI=1 scripts/build-windows.sh).
if [ "${TESSARIN_WINDOWS_GUI:-0}" = 1 ]; then
  "$root/tests/windows/wine-window.sh" "$root/build-windows-$arch" "$arch"
fi
