#!/usr/bin/env bash
# The Windows build's setup under Wine: the print service started, printing and stopped by the service
# control manager (sc), the installer's silent install and uninstall, and Korinstal's copies into the real
# system32 (from the 32-bit build too, which Windows would otherwise send to SysWOW64).
#
#   tests/windows/wine-setup.sh WINDOWS_BUILD LINUX_BUILD x64|x86
set -euo pipefail

win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
arch=$3
check=wine-setup
. "$(dirname "$0")/wine-common.sh"
# The service control manager keeps its services only while the Wine server lives.
wineserver -p 2>/dev/null || true  # one may be running already
work=$(mktemp -d)
service=TessarinTest$arch
cleanup() {
  wine sc stop "$service" >/dev/null 2>&1 || true
  wine sc delete "$service" >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

state() { wine sc query "$service" 2>/dev/null | tr -d '\r' | awk '/STATE/ {print $4}'; }

# ---- the service under sc ------------------------------------------------------------------------------
home=$work/service
cp -r "$win/Tessarin/." "$home/"
mkdir -p "$home/hot" "$home/out"
printf '[setting]\r\nPrinterDll=VirtualPrinter\r\nHotFolder=hot\r\n' >"$home/Tessarin.ini"
printf '[VirtualPrinter]\r\nOutputFolder=out\r\nKeepSessions=0\r\n' >"$home/VirtualPrinter.ini"
port=$(free_port)
wine sc create "$service" binPath= "$(winepath -w "$home/tessarind.exe") --service --port $port" >/dev/null
wine sc start "$service" >/dev/null
wait_for 60 listening "$port" || fail "the service started by sc does not listen"
[ "$(state)" = RUNNING ] || fail "sc does not tell the service as running: $(state)"
"$linux/tools/tessarin-makejob" --width 64 --height 16 "$work/job.prn" >/dev/null
cat "$work/job.prn" >/dev/tcp/127.0.0.1/"$port"
wait_for 60 eval 'ls "$home"/out/session-*/summary.ini >/dev/null 2>&1' || fail "the service printed nothing"
wine sc stop "$service" >/dev/null
wait_for 60 eval '[ "$(state)" = STOPPED ]' || fail "the service did not stop: $(state)"
[ -s "$home/Tessarin.log" ] || fail "the service wrote no trace file"
pass "tessarind.exe --service started, printed and stopped under sc"

# ---- the installer -------------------------------------------------------------------------------------
installer=$(ls "$win"/Tessarin-*-"$arch"-setup.exe)
programs=$([ "$arch" = x64 ] && echo "Program Files" || echo "Program Files (x86)")
target="$WINEPREFIX/drive_c/$programs/Tessarin"
wine "$installer" /S
[ -f "$target/tessarind.exe" ] && [ -f "$target/VirtualPrinter.dll" ] && [ -f "$target/Language/english.ini" ] ||
  fail "the silent install left no program folder in $target"
wine sc query Tessarin 2>/dev/null | grep -q STOPPED || fail "the installer registered no stopped service"
wine reg query 'HKCR\.prn' 2>/dev/null | grep -q Tessarin.Job || fail "no .prn file type"
# The uninstaller copies itself away and runs from there (its _?= cannot be passed unquoted through Wine).
wine "$target/Uninstall.exe" /S
wait_for 120 test ! -e "$target" || fail "the uninstaller left the program folder"
wine sc query Tessarin >/dev/null 2>&1 && fail "the uninstaller left the service"
wine reg query 'HKCR\.prn' >/dev/null 2>&1 && fail "the uninstaller left the .prn file type"
pass "the installer installed and uninstalled silently ($(du -h "$installer" | cut -f1))"

# ---- Korinstal -----------------------------------------------------------------------------------------
kit=$work/kit
mkdir -p "$kit"
cp "$win/Tessarin/Korinstal.exe" "$kit/"
cp "$win/Tessarin/tessarin-inspect.exe" "$kit/Tessarin.exe"  # something for Korinstal to start and end
for f in vkprinter.sys dorlane.inf usbboard.pdb; do echo "$f of $arch" >"$kit/$f"; done
system32=$WINEPREFIX/drive_c/windows/system32
rm -f "$system32/vkprinter.sys" "$system32/usbboard.pdb" "$system32/drivers/usbboard.pdb"
out=$(cd "$kit" && wine Korinstal.exe 2>/dev/null | tr -d '\r' | head -n1)
[ "$out" = "Success!" ] || fail "Korinstal said '$out'"
for f in system32/vkprinter.sys inf/dorlane.inf inf/vkprinter.sys system32/usbboard.pdb system32/drivers/usbboard.pdb; do
  grep -q "of $arch" "$WINEPREFIX/drive_c/windows/$f" || fail "Korinstal's copy $f is not in the real system folder"
done
pass "Korinstal's copies landed in C:\\windows\\system32 and C:\\windows\\inf"
echo "wine-setup $arch: every check passed"
