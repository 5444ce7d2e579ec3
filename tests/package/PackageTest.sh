#!/usr/bin/env bash
# The Debian packages as a machine receives them: both built with cpack from the build folder, their control
# data and file lists checked, lintian run on them (no error), the service unit rated by systemd-analyze;
# then tessarin-server installed with apt into a fresh Debian root (debootstrap, minbase), where it must pull
# no Qt, X or Mesa, the unit's command lines run as the tessarin user, a job printed over TCP and one through
# the hot folder into the virtual printer byte for byte, and apt-get purge leaving the root as it was.
#   PackageTest.sh BUILD_DIR SOURCE_DIR VERSION
# The fresh root needs root and debootstrap; without them that part is skipped and says so. The minbase
# root is kept as a tarball in the build folder, so a second run does not download it again.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-package.XXXXXX")
root="$work/root"
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  mountpoint -q "$root/proc" 2>/dev/null && umount "$root/proc"
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
has_line() {  # text, pattern (extended regex), what
  grep -Eq -- "$2" <<<"$1" || fail "$3"
}
names() {  # a Depends field -> one package name a line
  tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/ .*//' | sed '/^$/d'
}
seconds() { date +%s; }
started=$(seconds)

echo "== cpack"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
server="$work/pkg/tessarin-server_${version}_${arch}.deb"
window="$work/pkg/tessarin_${version}_${arch}.deb"
for deb in "$server" "$window"; do [ -f "$deb" ] || { ls "$work/pkg" >&2; fail "no $deb"; }; done

echo "== control data"
for deb in "$server" "$window"; do
  info=$(dpkg-deb --info "$deb")
  has_line "$info" "^ Version: ${version//./\\.}\$" "$deb: version"
  has_line "$info" "^ Architecture: $arch\$" "$deb: architecture"
done
server_depends=$(dpkg-deb -f "$server" Depends)
window_depends=$(dpkg-deb -f "$window" Depends)
echo "tessarin-server Depends: $server_depends"
echo "tessarin Depends: $window_depends"
for lib in libc6 libstdc++6 libpng16-16 adduser; do
  names "$server_depends" | grep -qxF "$lib" || fail "tessarin-server does not depend on $lib"
done
if names "$server_depends" | grep -E '^(libqt|qt6|libx|libgl|libegl|mesa|libdrm|libxcb|libwayland)'; then
  fail "tessarin-server depends on a part of the window's stack"
fi
grep -q "tessarin-server (= $version)" <<<"$window_depends" || fail "tessarin does not depend on this tessarin-server"
if readelf -d "$build/Tessarin" | grep -q 'libQt6Widgets'; then
  names "$window_depends" | grep -qxF libqt6widgets6 || fail "tessarin lacks the Qt widgets runtime its program links"
fi
readelf -d "$build/tessarind" | grep -q 'libQt' && fail "tessarind links Qt"
mkdir "$work/control"
dpkg-deb --control "$server" "$work/control"
grep -v '^ *#' "$work/control/postinst" | grep -q 'enable\|deb-systemd-invoke.*start' \
  && fail "postinst enables or starts the service"
diff <(sort "$work/control/conffiles") <(printf '%s\n' /etc/logrotate.d/tessarin-server /etc/tessarin/Tessarin.ini \
  /etc/tessarin/VirtualPrinter.ini | sort) >&2 || fail "the conffiles are not the service's settings"

echo "== contents"
server_files=$(dpkg-deb --contents "$server")
window_files=$(dpkg-deb --contents "$window")
prog=./usr/lib/tessarin
for path in $prog/tessarind $prog/VirtualPrinter.so $prog/VirtualPrinterSetting.so $prog/Tessarin.ini \
            $prog/VirtualPrinter.ini $prog/vkconfig.ini $prog/Align/default.txt $prog/Align/TempVol.txt \
            $prog/Config/PP.ini $prog/tessarin-home ./usr/bin/tessarin-makejob ./usr/bin/tessarin-inspect \
            ./usr/lib/systemd/system/tessarin.service ./etc/tessarin/Tessarin.ini ./etc/tessarin/VirtualPrinter.ini \
            ./etc/logrotate.d/tessarin-server ./usr/share/doc/tessarin-server/copyright \
            ./usr/share/doc/tessarin-server/changelog.gz ./usr/share/man/man8/tessarind.8.gz \
            ./usr/share/man/man1/tessarin-home.1.gz ./usr/share/man/man1/tessarin-makejob.1.gz \
            ./usr/share/man/man1/tessarin-inspect.1.gz; do
  has_line "$server_files" " ${path//./\\.}( |$)" "tessarin-server lacks $path"
done
for path in $prog/Tessarin $prog/Korinstal $prog/99-tessarin-board.rules $prog/tessarin.desktop \
            $prog/tessarin-mime.xml $prog/tessarin.svg ./usr/share/applications/tessarin.desktop \
            ./usr/share/mime/packages/tessarin.xml ./usr/share/icons/hicolor/scalable/apps/tessarin.svg \
            ./usr/lib/udev/rules.d/99-tessarin-board.rules ./usr/share/doc/tessarin/copyright \
            ./usr/share/man/man1/Tessarin.1.gz ./usr/share/man/man8/Korinstal.8.gz; do
  has_line "$window_files" " ${path//./\\.}( |$)" "tessarin lacks $path"
done
has_line "$server_files" ' \./usr/sbin/tessarind -> \.\./lib/tessarin/tessarind$' "sbin/tessarind is not a link to the program"
has_line "$window_files" ' \./usr/bin/Tessarin -> \.\./lib/tessarin/Tessarin$' "bin/Tessarin is not a link to the program"
has_line "$server_files" " $prog/web/index\.html$" "tessarin-server lacks the web console's page"
if [ -d "$source/resources/Language" ]; then
  has_line "$server_files" " $prog/Language/" "tessarin-server lacks the language files"
fi
# One package per file: dpkg refuses to install two packages that ship the same path.
both=$(comm -12 <(awk '$1 !~ /^d/ {print $6}' <<<"$server_files" | sort) \
                <(awk '$1 !~ /^d/ {print $6}' <<<"$window_files" | sort))
[ -z "$both" ] || fail "both packages ship $both"
grep -q "$work\|_CPack_Packages" <<<"$server_files$window_files" && fail "a build path leaked into a file list"

echo "== lintian"
if command -v lintian >/dev/null; then
  for deb in "$server" "$window"; do
    # --fail-on error: warnings are listed for a person to read; each deliberate one has an override with
    # its reason in the package.
    lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 \
      || { cat "$work/lintian.log" >&2; fail "lintian reports errors on $(basename "$deb")"; }
    echo "$(basename "$deb"): $(grep -c '^E:' "$work/lintian.log" || true) errors," \
         "$(grep -c '^W:' "$work/lintian.log" || true) warnings"
    grep '^[EW]:' "$work/lintian.log" || true
  done
else
  fail "lintian is not installed (scripts/install-deps.sh installs it)"
fi

echo "== the unit, rated by systemd-analyze"
mkdir -p "$work/unpacked"
dpkg-deb -x "$server" "$work/unpacked"
unit="$work/unpacked/usr/lib/systemd/system/tessarin.service"
grep -q '_CPack_Packages' "$unit" && fail "a build path leaked into the unit"
has_line "$(cat "$unit")" '^Type=notify$' "the unit does not wait for the service to say it is ready"
has_line "$(cat "$unit")" '^User=tessarin$' "the unit does not run as the tessarin user"
grep -q '^DynamicUser=' "$unit" && fail "the unit makes a dynamic user"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze security --offline=yes --root="$work/unpacked" --no-pager tessarin.service \
    >"$work/security.log" 2>&1 || true
  exposure=$(sed -n 's/.*Overall exposure level for tessarin.service: \([0-9.]*\).*/\1/p' "$work/security.log")
  [ -n "$exposure" ] || { cat "$work/security.log" >&2; fail "systemd-analyze gave no exposure level"; }
  echo "exposure level: $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || { cat "$work/security.log" >&2; fail "exposure $exposure is above 2.0"; }
else
  fail "systemd-analyze is not installed"
fi

# The rest needs a root of its own.
if [ "$(id -u)" -ne 0 ] || ! command -v debootstrap >/dev/null; then
  echo "(not root, or no debootstrap: the installation into a fresh root is skipped)"
  echo "== package test passed (without the fresh root)"
  exit 0
fi

echo "== a fresh Debian root"
# The mirror this machine's apt uses, and the release it runs.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
tarball="$build/tests/package/minbase-$suite-$arch.tar.gz"
mkdir -p "$(dirname "$tarball")" "$root"
if [ ! -s "$tarball" ]; then
  debootstrap --variant=minbase --make-tarball="$tarball.part" "$suite" "$work/tarball-root" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap could not fetch $suite"; }
  mv "$tarball.part" "$tarball"
fi
debootstrap --variant=minbase --unpack-tarball="$tarball" "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap could not make the root"; }
echo "minbase root made in $(($(seconds) - started)) s since the start"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update in the root"; }
cp "$server" "$window" "$root/tmp/"
server_in_root=/tmp/$(basename "$server")
window_in_root=/tmp/$(basename "$window")

# What installing would bring: every package apt would add, and the disk it would take.
pulled() {  # debs in the root -> "count packages, size"
  local sim size
  sim=$(in_root apt-get install -s --no-install-recommends "$@" 2>&1) || { echo "$sim" >&2; return 1; }
  size=$({ in_root apt-get install --assume-no --no-install-recommends "$@" 2>&1 || true; } \
           | sed -n 's/^After this operation, \(.*\) of additional disk space will be used\./\1/p')
  echo "$(grep -c '^Inst ' <<<"$sim") packages, ${size:-?}"
  grep '^Inst ' <<<"$sim" | awk '{print $2}' >"$work/pulled.txt"
}
echo "tessarin-server installs $(pulled "$server_in_root")"
if grep -E '^(libqt|qt6|libx11|libxcb|libgl|libegl|mesa|libdrm|libwayland|libgbm|libvulkan)' "$work/pulled.txt"; then
  fail "installing tessarin-server pulls a part of the window's stack"
fi
echo "tessarin (with tessarin-server) installs $(pulled "$window_in_root" "$server_in_root")"
for deb in "$server" "$window"; do
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"
done

# The dependencies first, so that what the package itself leaves behind shows against the root they make.
deps=$(names "$server_depends" | tr '\n' ' ')
in_root apt-get install -y -qq --no-install-recommends $deps >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "installing the dependencies"; }
# /run is left out too: a memory file system emptied at every start (adduser keeps its lock there).
snapshot() {  # every path of the root but the package system's own records, with owner and mode
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./run -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path ./var/cache \
      -o -path ./var/log/apt -o -path ./var/log/dpkg.log -o -path ./tmp -o -name '*-old' -o -path './etc/*-' \) -prune \
      -o -printf '%p %u %g %m\n' | sort)
}
snapshot >"$work/before.txt"
for f in passwd group shadow gshadow; do cp "$root/etc/$f" "$work/$f.before"; done

echo "== installed"
in_root apt-get install -y -qq --no-install-recommends "$server_in_root" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log" >&2; fail "apt could not install tessarin-server"; }
grep -q '^tessarin:' "$root/etc/passwd" || fail "no tessarin user"
owner() { in_root stat -c '%a %U %G' "$1"; }  # names from the root's own user database
[ "$(owner /var/spool/tessarin/hot)" = "2775 tessarin tessarin" ] \
  || fail "the hot folder is $(owner /var/spool/tessarin/hot), not 2775 tessarin tessarin"
[ "$(owner /var/lib/tessarin)" = "750 tessarin tessarin" ] || fail "/var/lib/tessarin is $(owner /var/lib/tessarin)"
for page in tessarind.8 tessarin-home.1; do
  [ -s "$root/usr/share/man/man${page##*.}/$page.gz" ] || fail "no manual page $page"
done
# A member of the group tessarin, who drops a job into the hot folder below.
in_root useradd --system --user-group --no-create-home --groups tessarin jobsender
marker="$work/marker"
touch "$marker"

echo "== the unit's command lines, as the tessarin user"
free_port() {  # a loopback port nobody listens on
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 30000))
    (: <"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return 0; }
  done
  return 1
}
port=$(free_port) || fail "no free port"
pre=$(sed -n 's/^ExecStartPre=//p' "$root/usr/lib/systemd/system/tessarin.service")
start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/system/tessarin.service")
environment=$(sed -n 's/^Environment=//p' "$root/usr/lib/systemd/system/tessarin.service")
as_service() { chroot --userspec=tessarin:tessarin "$root" env -i PATH=/usr/bin:/bin HOME=/var/lib/tessarin $environment "$@"; }
as_service $pre || fail "ExecStartPre failed: $pre"
[ -L "$root/var/lib/tessarin/Tessarin.ini" ] && [ "$(readlink "$root/var/lib/tessarin/Tessarin.ini")" = /etc/tessarin/Tessarin.ini ] \
  || fail "the service's program directory does not read /etc/tessarin/Tessarin.ini"
# The installed unit's command line, on a free port. chroot and env replace themselves with the program,
# so the signal below reaches tessarind itself, as systemd's would.
(exec chroot --userspec=tessarin:tessarin "$root" env -i PATH=/usr/bin:/bin HOME=/var/lib/tessarin $environment \
   $start --port "$port") >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  grep -q "listening for jobs on TCP port $port" "$work/service.out" && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$work/service.out" >&2; fail "the service ended at start"; }
  sleep 0.1
done
grep -q "listening for jobs on TCP port $port" "$work/service.out" || { cat "$work/service.out" >&2; fail "the service does not listen"; }
has_line "$(head -n1 "$work/service.out")" \
  "^tessarind $version starting: program directory /var/lib/tessarin, .*keeps the last 50 sessions in /var/lib/tessarin/VirtualPrinterOutput" \
  "the start-up line does not name the sessions kept: $(head -n1 "$work/service.out")"

output="$root/var/lib/tessarin/VirtualPrinterOutput"
wait_session() {  # number
  for _ in $(seq 200); do
    grep -qx 'End=EndRipData' "$output/session-$(printf %04d "$1")/summary.ini" 2>/dev/null && return 0
    sleep 0.1
  done
  cat "$work/service.out" >&2
  fail "session $1 did not end with EndRipData"
}
"$build/tools/tessarin-makejob" --width 96 --height 40 --pattern bands "$work/tcp.prn" >/dev/null
"$build/tools/tessarin-makejob" --width 120 --height 30 --pattern ramp "$work/hot.prn" >/dev/null

echo "-- over TCP"
exec 3<>"/dev/tcp/127.0.0.1/$port"
cat "$work/tcp.prn" >&3
exec 3>&-
wait_session 1
cmp -s <(tail -c +49 "$work/tcp.prn") "$output/session-0001/data.bin" || fail "TCP: the printed data differ from the job"

echo "-- through the hot folder, dropped by a member of the group tessarin"
cp "$work/hot.prn" "$root/tmp/hot.prn"
chmod 644 "$root/tmp/hot.prn"
chroot --userspec=jobsender:jobsender --groups=tessarin "$root" cp /tmp/hot.prn /var/spool/tessarin/hot/job.prn \
  || fail "a member of the group tessarin cannot drop a job"
wait_session 2
# A hot-folder job is printed with the default layout, one X copy without spacing: each plane row goes out
# as its first bytes but 8.
hot_rows() {  # job, bytes per plane row, rows
  local i
  for ((i = 0; i < $3; i++)); do tail -c +$((49 + i * $2)) "$1" | head -c $(($2 - 8)); done
}
cmp -s <(hot_rows "$work/hot.prn" 120 $((30 * 4))) "$output/session-0002/data.bin" \
  || fail "hot folder: the printed data differ from the job's rows"
for _ in $(seq 100); do [ -f "$root/var/spool/tessarin/hot/Finished/job.prn" ] && break; sleep 0.1; done
[ -f "$root/var/spool/tessarin/hot/Finished/job.prn" ] || fail "the printed hot-folder file is not in Finished/"
[ "$(owner /var/spool/tessarin/hot/Finished | cut -d' ' -f3)" = tessarin ] || fail "Finished/ is not the group's"

echo "-- stopped as systemctl stop does"
kill -TERM "$service_pid"
status=0
wait "$service_pid" || status=$?
service_pid=
[ "$status" -eq 0 ] || { cat "$work/service.out" >&2; fail "SIGTERM ended the service with status $status"; }
# The unit leaves the log on standard error, which systemd takes to the journal: at the default level the
# two lines of each job, and none of the trace.
[ "$(grep -Ec '^[0-9T:.+-]+ info: job [0-9]+ arrived: (network, client 127\.0\.0\.1:[0-9]+|hot-folder, file [^,]*/job\.prn), header ' "$work/service.out")" -eq 2 ] \
  || { cat "$work/service.out" >&2; fail "the log does not have both jobs' arrival"; }
[ "$(grep -Ec '^[0-9T:.+-]+ info: job [0-9]+ ended: printed, ' "$work/service.out")" -eq 2 ] \
  || { cat "$work/service.out" >&2; fail "the log does not have both jobs' end"; }
if grep -q '\.cpp\[' "$work/service.out"; then cat "$work/service.out" >&2; fail "trace lines at the default level"; fi
written=$(find "$root/usr" "$root/etc" -newer "$marker" -print)
[ -z "$written" ] || fail "the service wrote outside its folders: $written"

echo "== purged"
in_root apt-get purge -y -qq tessarin-server >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
in_root userdel jobsender
snapshot >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >&2 || fail "the purge left the root changed (above: < before, > after)"
for f in passwd group shadow gshadow; do
  cmp -s "$work/$f.before" "$root/etc/$f" || { diff "$work/$f.before" "$root/etc/$f" >&2; fail "/etc/$f changed"; }
done

echo "== package test passed in $(($(seconds) - started)) s"
