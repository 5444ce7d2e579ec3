#!/usr/bin/env bash
# End to end under Wine: the Windows print service (tessarind.exe of build-windows-<arch>) prints a job sent
# over TCP and a job dropped into its hot folder, and the virtual printer must receive them byte for byte as
# the Linux service's virtual printer does. In the 32-bit build the same job is printed through a cdecl and a
# stdcall printer library as well.
#
#   tests/windows/wine-e2e.sh WINDOWS_BUILD LINUX_BUILD x64|x86
#
# Files are written into the hot folder through Wine: Wine's share modes hold only between its own
# processes, so a Linux writer would be invisible to the service's "still being written".
set -euo pipefail

win=$(cd "$1" && pwd)
linux=$(cd "$2" && pwd)
arch=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
check=wine-e2e
. "$root/tests/windows/wine-common.sh"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"; echo "work: $work"
}
trap cleanup EXIT


# The newest session's file of the virtual printer, once its summary says the session ended.
session_done() { ls "$1"/session-*/summary.ini >/dev/null 2>&1; }
# At least N sessions of the virtual printer ended (counted anew at each try of wait_for).
# A session of the virtual printer received what the Linux reference session did: header and line sets.
same_as_linux() {  # session, reference session, what it was
  local f
  for f in header.bin data.bin; do
    cmp -s "$1/$f" "$2/$f" || fail "$3: $f differs from Linux"
  done
}
sessions_done() { [ "$(find "$1" -path '*/session-*/summary.ini' 2>/dev/null | wc -l)" -ge "$2" ]; }

# A program directory: the programs (Linux: the build's), the settings with the hot folder and the
# virtual printer's sessions inside it, and the printer library named.
make_home() {  # dir, library name
  local home=$1 library=$2
  mkdir -p "$home/hot" "$home/out"
  printf '[setting]\r\nPrinterDll=%s\r\nPrinterSettingDll=VirtualPrinterSetting\r\nHotFolder=hot\r\n' "$library" \
    >"$home/Tessarin.ini"
  printf '[VirtualPrinter]\r\nOutputFolder=out\r\nKeepSessions=0\r\n' >"$home/VirtualPrinter.ini"
}

job=$work/job.prn
"$linux/tools/tessarin-makejob" --width 333 --height 97 --planes 4 "$job" >/dev/null

# ---- the Linux reference: the same job through the Linux service's virtual printer ----------------------
# The program folder's settings and tables as the Windows one has them; a job over TCP prints as it comes,
# a hot-folder job is laid out by the engine, so each way has a reference of its own.
ref=$work/linux
mkdir -p "$ref"
cp -r "$win/Tessarin/." "$ref/"
rm -f "$ref"/*.exe "$ref"/*.dll
make_home "$ref" VirtualPrinter
cp "$linux"/virtualprinter/VirtualPrinter.so "$linux"/virtualprinter/VirtualPrinterSetting.so "$ref/"
port=$(free_port)
"$linux/tessarind" --home "$ref" --port "$port" >"$work/linux.log" 2>&1 &
pids+=($!)
wait_for 30 listening "$port" || fail "the Linux service did not listen"
cat "$job" >/dev/tcp/127.0.0.1/"$port"
wait_for 60 session_done "$ref/out" || fail "the Linux virtual printer got no job"
tcp_ref=$(ls -d "$ref"/out/session-* | head -n1)
cp "$job" "$ref/hot/hotjob.prn"
wait_for 60 test -f "$ref/hot/Finished/hotjob.prn" || fail "the Linux service printed no hot-folder job"
wait_for 30 sessions_done "$ref/out" 2 || fail "no second Linux session"
hot_ref=$(ls -d "$ref"/out/session-* | sort | tail -n1)
kill "${pids[-1]}"

# ---- Windows: TCP and hot folder ------------------------------------------------------------------------
run_windows() {  # name, library; prints through TCP and the hot folder, compares with the reference
  local name=$1 library=$2
  local home=$work/$name
  make_home "$home" "$library"
  cp -r "$win/Tessarin/." "$home/"
  make_home "$home" "$library"  # its own settings again over the folder's defaults
  [ -f "$win/tests/libs/$library.dll" ] && cp "$win/tests/libs/$library.dll" "$home/"
  mkdir -p "$home/conv-out"
  local port web_port
  port=$(free_port)
  web_port=$(free_port)
  # The web console over HTTPS (a certificate made by the service at its first start) behind a password
  # kept as an Argon2id hash: the Windows builds of OpenSSL and libsodium at work.
  printf 'WebHttps=1\r\n' >>"$home/Tessarin.ini"
  printf '%s\n' 'wine secret' | wine "$home/tessarind.exe" --home "$(winepath -w "$home")" --set-web-password \
    >/dev/null 2>&1 || fail "$name: the web console's password could not be set"
  CONVENTION_PRINTER_OUT="$(winepath -w "$home/conv-out")" \
    wine "$home/tessarind.exe" --home "$(winepath -w "$home")" --port "$port" --web-port "$web_port" \
    >"$work/$name.log" 2>&1 &
  pids+=($!)
  wait_for 60 listening "$port" || { cat "$work/$name.log"; fail "$name: the service did not listen"; }

  cat "$job" >/dev/tcp/127.0.0.1/"$port"
  if [ "$library" = VirtualPrinter ]; then
    wait_for 60 session_done "$home/out" || { cat "$work/$name.log"; fail "$name: no TCP job reached the virtual printer"; }
    same_as_linux "$(ls -d "$home"/out/session-* | head -n1)" "$tcp_ref" "$name: TCP job"
    pass "$name: a TCP job reached the virtual printer byte for byte as on Linux"

    wine cmd /c copy /b "$(winepath -w "$job")" "$(winepath -w "$home/hot/hotjob.prn")" >/dev/null 2>&1
    wait_for 60 test -f "$home/hot/Finished/hotjob.prn" || { cat "$work/$name.log"; fail "$name: the hot-folder job was not printed"; }
    wait_for 30 sessions_done "$home/out" 2 || fail "$name: no second session"
    same_as_linux "$(ls -d "$home"/out/session-* | sort | tail -n1)" "$hot_ref" "$name: hot-folder job"
    pass "$name: a hot-folder job reached the virtual printer byte for byte as on Linux"

    local web=https://127.0.0.1:$web_port
    wait_for 30 curl -skf -o /dev/null "$web/api/queue" || { cat "$work/$name.log"; fail "$name: no web console"; }
    curl -skf "$web/" | grep -q '<html' || fail "$name: the web console serves no page"
    local code
    code=$(curl -sk -o /dev/null -w '%{http_code}' -u any:wrong -H 'X-Job-Name: web.prn' --data-binary @"$job" \
      "$web/api/jobs")
    [ "$code" = 401 ] || fail "$name: an upload with a wrong password answered $code"
    code=$(curl -sk -o /dev/null -w '%{http_code}' -u 'any:wine secret' -H 'X-Job-Name: web.prn' \
      --data-binary @"$job" "$web/api/jobs")
    [ "$code" = 201 ] || fail "$name: an upload answered $code"
    wait_for 60 sessions_done "$home/out" 3 || fail "$name: no third session"
    same_as_linux "$(ls -d "$home"/out/session-* | sort | tail -n1)" "$hot_ref" "$name: the uploaded job"
    pass "$name: a job uploaded over HTTPS with the password reached the virtual printer byte for byte"
  else
    wait_for 60 test -s "$home/conv-out/data.bin" || { cat "$work/$name.log"; fail "$name: nothing reached $library"; }
    wait_for 30 cmp -s "$home/conv-out/data.bin" "$tcp_ref/data.bin" || fail "$name: $library got other line sets"
    cmp -s "$home/conv-out/header.bin" "$tcp_ref/header.bin" || fail "$name: $library got another header"
    pass "$name: a TCP job printed through the $library library byte for byte"
  fi
  kill "${pids[-1]}" 2>/dev/null || true
}

run_windows virtual VirtualPrinter
if [ "$arch" = x86 ]; then
  run_windows cdecl cdeclPrinter
  run_windows stdcall stdcallPrinter
  # A 64-bit printer library for the 32-bit service: refused with the build to install, not an error code.
  other=$win/../build-windows-x64/Tessarin/VirtualPrinter.dll
  if [ -f "$other" ]; then
    home=$work/mismatch
    mkdir -p "$home"
    cp -r "$win/Tessarin/." "$home/"
    cp "$other" "$home/VirtualPrinter.dll"
    make_home "$home" VirtualPrinter
    port=$(free_port)
    wine "$home/tessarind.exe" --home "$(winepath -w "$home")" --port "$port" >"$work/mismatch.log" 2>&1 &
    pids+=($!)
    wanted="is a 64-bit (x64) library and this Tessarin is the 32-bit (x86) build; install the 64-bit (x64) build of Tessarin"
    wait_for 60 grep -qsF "$wanted" "$work/mismatch.log" || { cat "$work/mismatch.log"; fail "no clear message for a 64-bit library"; }
    kill "${pids[-1]}" 2>/dev/null || true
    pass "a 64-bit printer library is refused with the build to install"
  fi
fi
wineserver -k 2>/dev/null || true
echo "wine-e2e $arch: every check passed"
