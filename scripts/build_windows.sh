#!/usr/bin/env bash
# Cross-builds sqlcon.exe for the Windows console with MinGW-w64 and packs
# sqlcon-VERSION-win64.zip.
#
#   build_windows.sh [BUILD_DIR]      default: build-windows
#
# Connector/C comes from Debian's `mariadb` source package (its libmariadb/
# folder). It is fetched and cross-built once into the cache folder
# (SQLCON_WINDOWS_CACHE, default ~/.cache/sqlcon-windows): static, TLS through
# Schannel, the authentication plugins built in, no curl. The library's own
# clear-text plugin is left out: sqlcon registers its guard under that name,
# which sends the password only over TLS, and a built-in one would win. apt reads a private
# configuration there, with a deb-src entry made from the machine's configured
# Debian mirror; the system's sources are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-windows}
cache=${SQLCON_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sqlcon-windows}
jobs=${SQLCON_JOBS:-4}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# deb-src entries for the Debian mirrors and suites the machine's apt uses
# (the main archive's: the security archive's pool may lack the sources).
debian_sources() {
  local file found=0
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uri ~ /debian\/?$/)
          for (i = 1; i <= n; i++)
            printf "deb-src %s%s %s %s\n", key == "" ? "" : "[signed-by=" key "] ", uri, suites[i], components
        types = uri = key = components = ""; n = 0
      }
      /^[ \t]*$/ { flush(); next }
      $1 == "Types:" { types = substr($0, index($0, ":") + 2) }
      $1 == "URIs:" { uri = $2 }
      $1 == "Suites:" { n = 0; for (i = 2; i <= NF; i++) suites[++n] = $i }
      $1 == "Components:" { components = substr($0, index($0, ":") + 2) }
      $1 == "Signed-By:" { key = $2 }
      END { flush() }' "$file"
  done
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" && $2 ~ /debian\/?$/ {$1 = "deb-src"; print}' /etc/apt/sources.list
  fi
}

# Connector/C's sources, once: cache/libmariadb.
fetch_connector() {
  [ -f "$cache/libmariadb/CMakeLists.txt" ] && return 0
  local apt=$cache/apt
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/download"
  debian_sources >"$apt/sources.list"
  [ -s "$apt/sources.list" ] || { echo "no Debian mirror in the apt sources" >&2; return 1; }
  local options=(-o Dir::Etc::sourcelist="$apt/sources.list" -o Dir::Etc::sourceparts=-
                 -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt"
                 -o Dir::Cache::archives="$apt/archives" -o APT::Sandbox::User=root)
  apt-get "${options[@]}" -qq update
  (cd "$apt/download" && apt-get "${options[@]}" -qq source --download-only mariadb)
  local tarball
  tarball=$(echo "$apt"/download/mariadb_*.orig.tar.?z)
  rm -rf "$cache/extract"
  mkdir -p "$cache/extract"
  tar -xf "$tarball" -C "$cache/extract" --wildcards '*/libmariadb/*'
  rm -rf "$cache/libmariadb"
  mv "$cache"/extract/*/libmariadb "$cache/libmariadb"
  rm -rf "$cache/extract"
  # Where the library's source came from, for the package's README.
  basename "$(ls "$apt"/download/mariadb_*.dsc)" .dsc >"$cache/libmariadb/SOURCE-PACKAGE"
  rm -rf "$apt"
}

# Connector/C cross-built, once: cache/connector (lib/libmariadbclient.a, include/).
build_connector() {
  [ -f "$cache/connector/lib/libmariadbclient.a" ] && return 0
  rm -rf "$cache/connector-build" "$cache/connector"
  cmake -S "$cache/libmariadb" -B "$cache/connector-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$cache/connector" -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF \
    -DWITH_CURL=OFF -DPLUGIN_DIALOG=STATIC -DPLUGIN_CLIENT_ED25519=STATIC \
    -DPLUGIN_CACHING_SHA2_PASSWORD=STATIC -DPLUGIN_SHA256_PASSWORD=STATIC \
    -DPLUGIN_MYSQL_CLEAR_PASSWORD=OFF -DPLUGIN_PVIO_SHMEM=STATIC -DPLUGIN_ZSTD=OFF \
    -DPLUGIN_AUTH_GSSAPI_CLIENT=OFF -DPLUGIN_REMOTE_IO=OFF >"$cache/connector.log" 2>&1 ||
    { cat "$cache/connector.log" >&2; return 1; }
  cmake --build "$cache/connector-build" -j"$jobs" --target mariadbclient >>"$cache/connector.log" 2>&1 ||
    { tail -n 40 "$cache/connector.log" >&2; return 1; }
  mkdir -p "$cache/connector/lib" "$cache/connector/include"
  cp "$(find "$cache/connector-build" -name libmariadbclient.a | head -n 1)" "$cache/connector/lib/"
  cp -r "$cache"/libmariadb/include/. "$cache/connector/include/"
  cp "$cache"/connector-build/include/*.h "$cache/connector/include/"
  cp "$cache/libmariadb/COPYING.LIB" "$cache/connector/COPYING.LIB"
  cp "$cache/libmariadb/SOURCE-PACKAGE" "$cache/connector/SOURCE-PACKAGE"
  rm -rf "$cache/connector-build"
}

fetch_connector
build_connector
[ "${SQLCON_CONNECTOR_ONLY:-}" = 1 ] && exit 0

# sqlcon.exe and the unit tests, linked statically: beside them only Windows' own DLLs.
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSQLCON_WERROR="${SQLCON_WERROR:-OFF}" \
  -DSQLCON_CONNECTOR_DIR="$cache/connector" >/dev/null
cmake --build "$build" -j"$jobs"

# The package: sqlcon.exe, README, LICENSE and the library's licence.
version=$(sed -n 's/^project(sqlcon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=sqlcon-$version-win64
rm -rf "${build:?}/$package" "$build/$package.zip"
mkdir -p "$build/$package"
cp "$build/sqlcon.exe" "$build/$package/"
x86_64-w64-mingw32-strip "$build/$package/sqlcon.exe"
cp README.md "$build/$package/README.md"
cp LICENSE "$build/$package/LICENSE"
cp "$cache/connector/COPYING.LIB" "$build/$package/LICENSE.connector-c"
(cd "$build" && python3 -c '
import sys, zipfile, os
package = sys.argv[1]
with zipfile.ZipFile(package + ".zip", "w", zipfile.ZIP_DEFLATED) as archive:
    for name in sorted(os.listdir(package)):
        archive.write(os.path.join(package, name), package + "/" + name)
' "$package")
echo "$build/$package.zip"
