# What the Wine checks share; sourced by them after they set `check` (their name in messages) and `arch`.
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-${TESSARIN_WINDOWS_CACHE:-/var/cache/tessarin-windows}/wineprefix}
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1

fail() { echo "$check $arch: FAILED: $*" >&2; exit 1; }
pass() { echo "$check $arch: ok: $*"; }
wait_for() {  # seconds, then a command that succeeds once what is waited for is there
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
listening() { (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null; }
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
