#!/usr/bin/env bash
# Installs what is missing, builds in Release, and starts Tessarin on its embedded default: the virtual
# printer, with a demo program directory, a hot folder and a generated sample job. With a display ($DISPLAY
# or $WAYLAND_DISPLAY) the window opens with the sample job; without one the headless service prints it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

demo=$PWD/demo
port=${TESSARIN_PORT:-9100}
webPort=${TESSARIN_WEB_PORT:-9180}
rm -rf "$demo/VirtualPrinterOutput"
mkdir -p "$demo/hot"
cp build-release/virtualprinter/VirtualPrinter.so build-release/virtualprinter/VirtualPrinterSetting.so "$demo/"
mkdir -p "$demo/Language"
cp resources/Language/chinese.ini resources/Language/english.ini "$demo/Language/"
rm -rf "$demo/web" && cp -r resources/web "$demo/web"
[ -f "$demo/Language/Language.ini" ] || cp resources/Language/Language.ini "$demo/Language/"
# Calibration, material and head-voltage samples, kept once the demo has changed them.
for f in vkconfig.ini Align/TempVol.txt Align/default.txt Config/PP.ini; do
  [ -f "$demo/$f" ] || install -D -m 644 "resources/program/$f" "$demo/$f"
done
# The demo's settings: the virtual printer, and the simulated controller board with its ids and bulk
# endpoints, so the head tool's Send and Read reach it. A demo made before the board had endpoints gets them.
[ -f "$demo/Tessarin.ini" ] || cp resources/demo/Tessarin.ini "$demo/"
grep -q '^EPInAddr=' "$demo/Tessarin.ini" ||
  sed -i '/^\[USB\]/a VendorID=4660\nProductID=22136\nEPInAddr=129\nEPOutAddr=1' "$demo/Tessarin.ini"
[ -f "$demo/VirtualPrinter.ini" ] || cp resources/demo/VirtualPrinter.ini "$demo/"
build-release/tools/tessarin-makejob --width 1600 --height 800 --pattern bands "$demo/sample.prn"

export TESSARIN_TRACE_FILE="$demo/trace.log"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  cat <<TXT

Tessarin opens its window on the virtual printer in $demo (log and trace in $demo/trace.log).
  The sample job is open: File > Print (Ctrl+P) prints it; proof images go to $demo/VirtualPrinterOutput/
  Send a job over TCP:     nc -N localhost $port < JOB.prn
  Drop a job file into:    $demo/hot/   (it then moves to $demo/hot/Finished/)
  Language > English / 简体中文 switches the interface language.
  The web console:         http://127.0.0.1:$webPort/   (this machine only; docs/web-console.md)

TXT
  exec build-release/Tessarin --home "$demo" --port "$port" --web-port "$webPort" "$demo/sample.prn"
fi

cat <<TXT

Tessarin runs on the virtual printer in $demo (log and trace in $demo/trace.log).
  The sample job prints first; its proof image will be $demo/VirtualPrinterOutput/session-0001/proof.png
  Send a job over TCP:     nc -N localhost $port < JOB.prn
    or a CUPS raw queue:   lpadmin -p tessarin -E -v socket://localhost:$port -m raw
  Drop a job file into:    $demo/hot/   (it then moves to $demo/hot/Finished/)
  Make more jobs with:     build-release/tools/tessarin-makejob --help
  The web console:         http://127.0.0.1:$webPort/   (this machine only; docs/web-console.md)
  Stop with Ctrl+C.

TXT
exec build-release/Tessarin --headless --home "$demo" --port "$port" --web-port "$webPort" "$demo/sample.prn"
