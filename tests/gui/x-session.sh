#!/usr/bin/env bash
# Runs a command in an X session of its own: an Xvfb server on a free display and the Openbox window
# manager, as an operator's desktop has them, so a window test meets a real X server, real window
# decorations, focus and keyboard input rather than Qt's offscreen stand-in. Both end with the command.
#   x-session.sh COMMAND [ARGUMENT...]
set -euo pipefail

for program in Xvfb openbox; do
  command -v "$program" >/dev/null || { echo "x-session: $program is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb=""
wm=""
finish() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# -displayfd: the server picks a free display and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
if ! read -r -t 30 number <"$work/display"; then
  echo "x-session: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"

# Openbox runs its start-up command once it manages the screen.
mkfifo "$work/managed"
openbox --sm-disable --startup "sh -c 'echo managed >$work/managed'" 2>"$work/openbox.log" &
wm=$!
if ! read -r -t 30 _ <>"$work/managed"; then
  echo "x-session: the window manager did not start:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
