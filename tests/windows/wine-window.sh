#!/usr/bin/env bash
# The window program under Wine, in a virtual X server: Tessarin.exe of build-windows-<arch> opens its main
# window on the program folder's defaults (the virtual printer), a second start hands over to it and ends
# (the named mutex "MainWnd"), and a screenshot of the window is kept in build-windows-<arch>/screenshots/.
#
#   tests/windows/wine-window.sh WINDOWS_BUILD x64|x86
set -euo pipefail

win=$(cd "$1" && pwd)
arch=$2
check=wine-window
. "$(dirname "$0")/wine-common.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT


# A display of its own: the first free number from 90 on.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$display
wait_for 20 xdpyinfo >/dev/null 2>&1 || fail "no X server"

home=$work/Tessarin
cp -r "$win/Tessarin" "$home"
# The window's main frame: a top-level window titled "... - Tessarin".
main_windows() { xdotool search --onlyvisible --name ' - Tessarin$' 2>/dev/null | wc -l; }
window_open() { [ "$(main_windows)" -ge 1 ]; }

wine "$home/Tessarin.exe" >"$work/first.log" 2>&1 &
pids+=($!)
wait_for 120 window_open || { cat "$work/first.log"; fail "the window did not open"; }
pass "the window opens"

# The second start finds the first one's mutex, asks it to come to the front and ends.
timeout 60 wine "$home/Tessarin.exe" >"$work/second.log" 2>&1 || { cat "$work/second.log"; fail "the second start did not end"; }
[ "$(main_windows)" -eq 1 ] || fail "a second main window opened"
kill -0 "${pids[-1]}" 2>/dev/null || fail "the first instance ended"
pass "a second start hands over to the running window and ends"

mkdir -p "$win/screenshots"
sleep 1  # let the window finish painting before the picture; nothing to wait on from outside Wine
import -window root "$win/screenshots/window-$arch.png" 2>/dev/null && pass "screenshot: $win/screenshots/window-$arch.png"
echo "wine-window $arch: every check passed"
