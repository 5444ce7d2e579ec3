#!/usr/bin/env bash
# Builds Tessarin for Windows with mingw-w64: scripts/build-windows.sh x64|x86
#
# The dependencies are built first, each into a prefix of its own that is cached outside the clone under
# a key of its source version, compiler and flags ($TESSARIN_WINDOWS_CACHE, /var/cache/tessarin-windows by
# default), so a second run only builds what changed: zlib comes from Debian's mingw package; SQLite,
# libpng, libsodium, OpenSSL and cpp-httplib from Debian's own source packages (fetched through a private
# deb-src list, the system's apt sources left alone); GoogleTest from /usr/src/googletest. Then every
# program, the printer libraries, the tools, Korinstal and the core tests go to build-windows-<arch>/, the
# runnable program folder to build-windows-<arch>/Tessarin/ and the installer beside it.
#
# TESSARIN_WINDOWS_GUI=1 builds Qt 6 too (about half an hour on two cores, cached) and makes Tessarin.exe
# the window program; without it Tessarin.exe runs the print service.
set -euo pipefail
shopt -s inherit_errexit

arch=${1:-}
case $arch in
  x64) triple=x86_64-w64-mingw32 ;;
  x86) triple=i686-w64-mingw32 ;;
  *) echo "usage: $0 x64|x86 [--qt-cached]" >&2; exit 2 ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${TESSARIN_WINDOWS_CACHE:-/var/cache/tessarin-windows}
build=$root/build-windows-$arch
jobs=${TESSARIN_JOBS:-2}
gui=${TESSARIN_WINDOWS_GUI:-0}

cc=$triple-gcc-posix
cxx=$triple-g++-posix
flags="-O2"
flaghash=$(printf '%s' "$flags" | sha1sum | cut -c1-8)
toolchain=$root/cmake/mingw-$arch.cmake

# The version of a source package that matches the installed binary one (the same upstream as Linux uses).
source_version() { dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null | head -n1; }

# The static qtbase with only what the window uses: Core, Gui, Widgets, Network (the single-instance
# hand-over) and the Windows platform plugin, linked into Tessarin.exe. Debian's source lacks the tablet
# library's headers (tablet support off); OpenGL is not used. Its cache folder names all of that.
qt_flags="-DFEATURE_opengl=OFF -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF"
qt_flags+=" -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF"
qt_flags+=" -DFEATURE_openssl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF -DFEATURE_icu=OFF"
qt_flags+=" -DFEATURE_accessibility_atspi_bridge=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_networklistmanager=OFF"
qt_prefix_of() {  # compiler version
  local qt_hash
  qt_hash=$(printf '%s' "$flags $qt_flags" | sha1sum | cut -c1-8)
  echo "$cache/qtbase-$(source_version qt6-base-dev)-$triple-gcc$1-$qt_hash"
}

# --qt-cached: prints 1 when this architecture's Qt is built and cached already, else 0; builds nothing.
if [ "${2:-}" = --qt-cached ]; then
  if command -v "$cxx" >/dev/null && [ -f "$(qt_prefix_of "$($cxx -dumpfullversion)")/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    echo 1
  else
    echo 0
  fi
  exit 0
fi

"$root/scripts/install-windows-deps.sh"
mkdir -p "$cache"
compiler=$($cxx -dumpfullversion)

log() { echo "== build-windows $arch: $*"; }
# Runs one step of a dependency's build with its output kept aside, shown (its end) only when it fails.
quietly() {
  local out
  out=$(mktemp)
  if ! "$@" >"$out" 2>&1; then
    tail -40 "$out" >&2
    rm -f "$out"
    return 1
  fi
  rm -f "$out"
}

# ---- Debian source packages through a private list ------------------------------------------------------
apt_dir=$cache/apt
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Get::List-Cleanup=0"
)
source_lists_ready=0
apt_source_lists() {
  [ "$source_lists_ready" = 1 ] && return
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  if ! grep -q updates "$apt_dir/sources.list" 2>/dev/null; then
    . /etc/os-release
    # The suites of the installed packages: their security and point-release updates included.
    {
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME main"
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $VERSION_CODENAME-updates main"
      echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $VERSION_CODENAME-security main"
    } >"$apt_dir/sources.list"
  fi
  if ! ls "$apt_dir"/lists/*updates*Sources* >/dev/null 2>&1; then
    apt-get "${apt_opts[@]}" update -qq
  fi
  source_lists_ready=1
}

# Unpacks the source package once into $cache/src/<package>_<version>; prints the folder.
fetch_source() {
  local package=$1 version=$2
  local dir=$cache/src/${package}_$version
  if [ ! -d "$dir" ]; then
    apt_source_lists
    local tmp
    tmp=$(mktemp -d "$cache/src.XXXXXX")
    # The installed version's source; where the mirror does not hold it (yet), the newest one it has.
    local candidates
    candidates=$(apt-cache "${apt_opts[@]}" showsrc "$package" | awk '/^Version:/ {print $2}' | sort -Vru)
    local fetched=0
    for candidate in $version $candidates; do
      rm -f "$tmp"/*
      if (cd "$tmp" && apt-get "${apt_opts[@]}" source -qq --download-only "$package=$candidate" >/dev/null 2>&1); then
        fetched=1
        break
      fi
    done
    [ "$fetched" = 1 ] || { echo "build-windows: no source of $package could be fetched" >&2; exit 1; }
    (cd "$tmp" && dpkg-source --no-check -x ./*.dsc unpacked >/dev/null)
    mkdir -p "$cache/src"
    mv "$tmp/unpacked" "$dir"
    rm -rf "$tmp"
  fi
  echo "$dir"
}

# ---- SQLite -------------------------------------------------------------------------------------------
sqlite_version=$(source_version libsqlite3-dev)
sqlite_prefix=$cache/sqlite3-$sqlite_version-$triple-gcc$compiler-$flaghash
if [ ! -f "$sqlite_prefix/lib/libsqlite3.a" ]; then
  log "SQLite $sqlite_version"
  src=$(fetch_source sqlite3 "$sqlite_version")
  work=$(mktemp -d)
  # The amalgamation is made on the host (it needs tclsh), then compiled for Windows as one file.
  (cd "$work" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  mkdir -p "$sqlite_prefix/lib/pkgconfig" "$sqlite_prefix/include"
  nice -n 10 $cc $flags -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS5 -c "$work/sqlite3.c" -o "$work/sqlite3.o"
  $triple-ar rcs "$sqlite_prefix/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$sqlite_prefix/include/"
  cat >"$sqlite_prefix/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$sqlite_prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: ${sqlite_version%%-*}
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
PC
  rm -rf "$work"
fi

# ---- libpng -------------------------------------------------------------------------------------------
png_version=$(source_version libpng-dev)
png_prefix=$cache/libpng-$png_version-$triple-gcc$compiler-$flaghash
if [ ! -f "$png_prefix/lib/libpng.a" ]; then
  log "libpng $png_version"
  src=$(fetch_source libpng1.6 "$png_version")
  work=$(mktemp -d)
  nice -n 10 cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$png_prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
  nice -n 10 cmake --build "$work" -j"$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
fi

# ---- GoogleTest ---------------------------------------------------------------------------------------
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest_prefix=$cache/googletest-$gtest_version-$triple-gcc$compiler-$flaghash
if [ ! -f "$gtest_prefix/lib/libgtest.a" ]; then
  log "GoogleTest $gtest_version"
  work=$(mktemp -d)
  nice -n 10 cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
    -Dgtest_disable_pthreads=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
  nice -n 10 cmake --build "$work" -j"$jobs" >/dev/null
  cmake --install "$work" >/dev/null
  rm -rf "$work"
fi

# ---- The web console's libraries: libsodium, OpenSSL and cpp-httplib ----------------------------------
sodium_version=$(source_version libsodium-dev)
sodium_prefix=$cache/libsodium-$sodium_version-$triple-gcc$compiler-$flaghash
if [ ! -f "$sodium_prefix/lib/libsodium.a" ]; then
  log "libsodium $sodium_version"
  src=$(fetch_source libsodium "$sodium_version")
  work=$(mktemp -d)
  # Debian's source is the upstream repository's: the configure script is made here.
  cp -a "$src/." "$work/"
  (cd "$work" && quietly autoreconf -fi &&
    quietly nice -n 10 ./configure --host="$triple" --prefix="$sodium_prefix" --disable-shared --enable-static \
      --disable-dependency-tracking CC="$cc" CFLAGS="$flags" &&
    quietly nice -n 10 make -j"$jobs" && quietly make install)
  # Linked statically: its header must not declare the functions as imported from a DLL.
  sed -i 's|^Cflags: .*|& -DSODIUM_STATIC|' "$sodium_prefix/lib/pkgconfig/libsodium.pc"
  rm -rf "$work"
fi

ssl_version=$(source_version libssl-dev)
ssl_prefix=$cache/openssl-$ssl_version-$triple-gcc$compiler-$flaghash
if [ ! -f "$ssl_prefix/lib/libssl.a" ]; then
  log "OpenSSL $ssl_version"
  src=$(fetch_source openssl "$ssl_version")
  work=$(mktemp -d)
  cp -a "$src/." "$work/"
  target=$([ "$arch" = x64 ] && echo mingw64 || echo mingw)
  # Only the libraries, and only what TLS servers and the certificate maker need; C only (the 32-bit
  # assembler files want relocations PE cannot hold, and speed matters little for a web console).
  (cd "$work" && quietly ./Configure "$target" --prefix="$ssl_prefix" --libdir=lib \
    no-shared no-tests no-asm no-module no-legacy no-engine no-dso no-comp no-idea no-camellia \
    no-seed no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 no-whirlpool no-sm2 no-sm3 no-sm4 no-aria no-bf no-cast \
    no-srp no-gost no-cms no-ts no-ocsp no-ct no-srtp no-dtls no-ssl3 no-weak-ssl-ciphers \
    CC="$cc" AR="$triple-ar" RANLIB="$triple-ranlib" RC="$triple-windres" CFLAGS="$flags" &&
    quietly nice -n 10 make -j"$jobs" build_libs && quietly make install_dev)
  rm -rf "$work"
fi

httplib_version=$(source_version libcpp-httplib-dev)
httplib_prefix=$cache/cpp-httplib-$httplib_version
if [ ! -f "$httplib_prefix/include/httplib.h" ]; then
  log "cpp-httplib $httplib_version"
  src=$(fetch_source cpp-httplib "$httplib_version")
  # One header with its implementation, compiled into the one file that uses it, with HTTPS.
  mkdir -p "$httplib_prefix/include" "$httplib_prefix/lib/pkgconfig"
  cp "$src/httplib.h" "$httplib_prefix/include/"
  cat >"$httplib_prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$httplib_prefix
includedir=\${prefix}/include
Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library
Version: ${httplib_version%%+*}
Requires: openssl
Libs: -lws2_32 -lcrypt32
Cflags: -I\${includedir} -DCPPHTTPLIB_OPENSSL_SUPPORT
PC
fi

prefixes="$sqlite_prefix;$png_prefix;$gtest_prefix;$sodium_prefix;$ssl_prefix;$httplib_prefix"
pkgconfig="$sqlite_prefix/lib/pkgconfig:$png_prefix/lib/pkgconfig:$sodium_prefix/lib/pkgconfig"
pkgconfig+=":$ssl_prefix/lib/pkgconfig:$httplib_prefix/lib/pkgconfig"

# ---- Qt (the window only) -----------------------------------------------------------------------------
# The host's own Qt of the same version gives moc, rcc and uic.
if [ "$gui" = 1 ]; then
  qt_version=$(source_version qt6-base-dev)
  qt_prefix=$(qt_prefix_of "$compiler")
  if [ ! -f "$qt_prefix/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    log "Qt $qt_version (static)"
    src=$(fetch_source qt6-base "$qt_version")
    # 6.4's Windows plugin asks the dynamic OpenGL loader even in a build without OpenGL, and the DirectWrite
    # font database that Gui builds only with Direct2D.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
      "$src/src/plugins/platforms/windows/qwindowswindow.cpp"
    sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' \
      "$src/src/plugins/platforms/windows/qwindowsintegration.cpp"
    work=$(mktemp -d)
    # shellcheck disable=SC2086 # the feature list is words
    quietly nice -n 10 cmake -S "$src" -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_INSTALL_PREFIX="$qt_prefix" -DCMAKE_CROSSCOMPILING_EMULATOR= \
      -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
      -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
      $qt_flags
    quietly nice -n 10 cmake --build "$work" -j"$jobs"
    quietly cmake --install "$work"
    rm -rf "$work"
  fi
  prefixes+=";$qt_prefix"
fi

# ---- Tessarin -----------------------------------------------------------------------------------------
log "Tessarin"
export TESSARIN_WINDOWS_PKG_CONFIG_LIBDIR=$pkgconfig
export TESSARIN_WINDOWS_PREFIXES=$prefixes
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefixes" -DTESSARIN_CORE_ONLY=$([ "$gui" = 1 ] && echo OFF || echo ON) \
  -DTESSARIN_WERROR=ON >/dev/null
nice -n 5 cmake --build "$build" -j"$jobs"
cmake --build "$build" --target windows_program_folder >/dev/null
log "done: $build/Tessarin"
