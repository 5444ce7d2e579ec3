#!/usr/bin/env bash
# Installs what the Windows build and its tests under Wine need, only when some of it is missing: the
# mingw-w64 compilers (POSIX thread model, for std::thread), zlib for mingw, the GoogleTest sources, Wine of
# both architectures (wine32 needs the i386 architecture), the installer tools (NSIS and wixl), an X server
# and its tools for the window's test, and autotools for the libraries whose Debian source has no configure
# script.
set -euo pipefail

packages=(
  mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix gcc-mingw-w64-x86-64-posix
  gcc-mingw-w64-i686-posix libz-mingw-w64-dev googletest
  wine wine64 wine32:i386 nsis wixl msitools
  dpkg-dev xz-utils ca-certificates xvfb x11-utils xdotool imagemagick autoconf automake libtool make perl
)

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-windows-deps: need root or sudo" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

updated=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  $sudo apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
[ "$updated" -eq 1 ] || $sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
