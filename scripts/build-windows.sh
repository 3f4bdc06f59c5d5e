#!/usr/bin/env bash
# Cross-builds the Windows programs with MinGW-w64 against the Qt SDK for Windows, and puts each
# program with every DLL, plugin and data file it needs into build-win/CELLVANE. With --package it also
# makes the installer (NSIS) and a portable zip in build-win/.
#
# The SDK: ../shared/winsdk beside the checkout, or the folder CELLVANE_WINSDK names; it is unpacked once
# into a cache outside the checkout (CELLVANE_WINSDK_CACHE, default ~/.cache/cellvane-winsdk).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-win
package=0
for arg in "$@"; do
  case $arg in
    --package) package=1 ;;
    *) build=$arg ;;
  esac
done

"$root/scripts/install-packages.sh" mingw-w64 g++-mingw-w64-x86-64-posix qt6-base-dev-tools cmake ninja-build \
  pkg-config zip nsis qt6-translations-l10n

sdkdir=${CELLVANE_WINSDK:-$root/../shared/winsdk}
tarball=$(ls "$sdkdir"/qt*-mingw64-x86_64-sdk.tar.xz 2>/dev/null | head -1 || true)
[ -n "$tarball" ] || { echo "build-windows: no SDK tarball in $sdkdir (set CELLVANE_WINSDK)" >&2; exit 1; }
cache=${CELLVANE_WINSDK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cellvane-winsdk}
stamp=$(sha256sum "$tarball" | cut -c1-16)
sdk=$cache/$stamp/$(basename "$tarball" -sdk.tar.xz)
if [ ! -f "$sdk/.unpacked" ]; then
  echo "build-windows: unpacking the SDK into $cache/$stamp"
  rm -rf "$cache/$stamp.part" && mkdir -p "$cache/$stamp.part"
  tar xf "$tarball" -C "$cache/$stamp.part"
  part=$cache/$stamp.part/$(basename "$sdk")
  # The SDK's text files name their prefix by a placeholder.
  grep -rIl --null @WINSDK_PREFIX@ "$part" | xargs -0 -r sed -i "s#@WINSDK_PREFIX@#$sdk#g"
  rm -rf "$cache/$stamp" && mv "$cache/$stamp.part" "$cache/$stamp"
  touch "$sdk/.unpacked"
fi
[ -f "$sdk/mingw-toolchain.cmake" ] || cp "$sdkdir/mingw-toolchain.cmake" "$sdk/"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$sdk/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$sdk/mingw-toolchain.cmake" -DWINSDK_PREFIX="$sdk" \
  -DCMAKE_PREFIX_PATH="$sdk" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCELLVANE_WERROR=ON >/dev/null
cmake --build "$build" -j2

# The programs with what they load, as a technician's folder.
stage=$build/CELLVANE
rm -rf "$stage" && mkdir -p "$stage"
cp "$build"/cellvane.exe "$build"/cellvane-cli.exe "$build"/cellvane-passwd.exe "$build"/sim/cellvane-sim.exe "$stage/"
cp -r "$root"/data/. "$stage/"
mingw=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll sqldrivers/qsqlite.dll \
              styles/qwindowsvistastyle.dll imageformats/qgif.dll; do
  mkdir -p "$stage/$(dirname "$plugin")"
  cp "$sdk/plugins/$plugin" "$stage/$plugin"
done
# Every DLL the programs and plugins import, followed to the end, from the SDK or MinGW's runtime.
copy_imports() {
  local file dll found
  for file in "$@"; do
    for dll in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
      [ -f "$stage/$dll" ] && continue
      found=""
      for dir in "$sdk/bin" "$sdk/lib" "${mingw[@]}"; do
        [ -f "$dir/$dll" ] && { found=$dir/$dll; break; }
      done
      [ -n "$found" ] || continue # a system DLL of Windows
      cp "$found" "$stage/$dll"
      copy_imports "$stage/$dll"
    done
  done
}
copy_imports "$stage"/*.exe $(find "$stage" -mindepth 2 -name '*.dll')
# Qt's own texts in Chinese: the catalogues are the same files on every platform of one Qt version.
mkdir -p "$stage/translations"
cp /usr/share/qt6/translations/qtbase_zh_CN.qm /usr/share/qt6/translations/qtserialport_zh_CN.qm \
  "$stage/translations/"
# Qt finds its plugins and its catalogues beside the executable.
printf '[Paths]\nPlugins = .\nTranslations = translations\n' > "$stage/qt.conf"
# The hash of the initial operation password (the README names it), as the Linux build writes it.
passwd=$root/build/cellvane-passwd
if [ -x "$passwd" ]; then
  printf '%s\n' cellvane | "$passwd" --init "$stage/cellvane.INI"
elif command -v wine >/dev/null; then
  printf '%s\n' cellvane | WINEDEBUG=-all wine "$stage/cellvane-passwd.exe" --init "$stage/cellvane.INI"
else
  echo "build-windows: no cellvane-passwd to run: the installation has no operation password yet" >&2
  : > "$stage/cellvane.INI"
fi
echo "build-windows: programs in $stage"

if [ "$package" = 1 ]; then
  version=$(sed -n 's/^project(cellvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  (cd "$build" && rm -f "CELLVANE-$version-win64.zip" && zip -qr "CELLVANE-$version-win64.zip" CELLVANE)
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$build/CELLVANE-$version-win64-setup.exe" \
    "$root/scripts/windows/installer.nsi"
  echo "build-windows: $build/CELLVANE-$version-win64-setup.exe and CELLVANE-$version-win64.zip"
fi
