#!/usr/bin/env bash
# Cross-builds sqlcon.exe for the Windows console with MinGW-w64 and packs
# sqlcon-VERSION-win64.zip.
#
#   build_windows.sh [BUILD_DIR]      default: build-windows
#
# Connector/C is built from the very Debian source the POSIX build's client
# library comes from: the source package and version of the installed
# libmariadb-dev (security updates included), Debian's patches applied. It
# is fetched and cross-built once per version into the cache folder
# (SQLCON_WINDOWS_CACHE, default ~/.cache/sqlcon-windows), and again when the
# version changes: static, TLS through Schannel, the authentication plugins
# built in, no curl. The library's own clear-text plugin is left out: sqlcon
# registers its guard under that name, which sends the password only over
# TLS, and a built-in one would win. apt reads a private configuration there,
# with deb-src entries made from the machine's configured Debian archives;
# the system's sources are never changed.
#
# The zip is the same byte for byte from the same tree: its entries in a
# fixed order, dated from SOURCE_DATE_EPOCH (else the last commit, else the
# changelog's time), and no build folder or time stamp in sqlcon.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-windows}
cache=${SQLCON_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sqlcon-windows}
jobs=${SQLCON_JOBS:-4}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# ---- Which source: the one of the POSIX build's library ----

status=$(dpkg-query -W -f='${db:Status-Status}' libmariadb-dev 2>/dev/null || true)
if [ "$status" != installed ]; then
  echo "libmariadb-dev is not installed: the Windows build takes the source version of" \
    "the POSIX build's client library from it (bash scripts/install_deps.sh)" >&2
  exit 1
fi
source_package=$(dpkg-query -W -f='${source:Package}' libmariadb-dev)
source_version=$(dpkg-query -W -f='${source:Version}' libmariadb-dev)
# As Debian names the source's files: without the epoch.
source_name=${source_package}_${source_version#*:}
connector=$cache/$source_name/connector

# deb-src entries for the Debian archives the machine's apt uses, the
# security archive among them.
debian_sources() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && uri ~ /\/debian(-security)?\/?$/)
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
    awk '$1 == "deb" && $2 ~ /\/debian(-security)?\/?$/ {$1 = "deb-src"; print}' /etc/apt/sources.list
  fi
}

# Connector/C of $source_name cross-built into $connector: lib/libmariadbclient.a,
# include/, COPYING.LIB and SOURCE-FILES (the source's files with their hashes).
# Built in a folder of its own and moved in place whole, so an interrupted
# build leaves nothing that looks finished.
build_connector() {
  local work=$cache/work-$$
  rm -rf "$work"
  mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/download"
  debian_sources >"$work/apt/sources.list"
  [ -s "$work/apt/sources.list" ] || { echo "no Debian archive in the apt sources" >&2; return 1; }
  local options=(-o Dir::Etc::sourcelist="$work/apt/sources.list" -o Dir::Etc::sourceparts=-
                 -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt"
                 -o Dir::Cache::archives="$work/apt/archives" -o APT::Sandbox::User=root)
  echo "Fetching Debian's source of Connector/C: $source_package $source_version" >&2
  apt-get "${options[@]}" -qq update
  # apt checks every file against the archive's signed index.
  (cd "$work/download" &&
    apt-get "${options[@]}" -qq source --download-only "$source_package=$source_version") ||
    { echo "the source $source_package $source_version is in none of the archives" >&2; return 1; }
  # The source as Debian builds it: unpacked with its patches applied.
  local log=$work/connector.log
  dpkg-source -x "$work/download/$source_name.dsc" "$work/source" >"$log" 2>&1 ||
    { cat "$log" >&2; return 1; }
  # -ffile-prefix-map: the library holds no trace of the folder it was built in.
  cmake -S "$work/source/libmariadb" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=." \
    -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF \
    -DWITH_CURL=OFF -DPLUGIN_DIALOG=STATIC -DPLUGIN_CLIENT_ED25519=STATIC \
    -DPLUGIN_CACHING_SHA2_PASSWORD=STATIC -DPLUGIN_SHA256_PASSWORD=STATIC \
    -DPLUGIN_MYSQL_CLEAR_PASSWORD=OFF -DPLUGIN_PVIO_SHMEM=STATIC -DPLUGIN_ZSTD=OFF \
    -DPLUGIN_AUTH_GSSAPI_CLIENT=OFF -DPLUGIN_REMOTE_IO=OFF >>"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; return 1; }
  cmake --build "$work/build" -j"$jobs" --target mariadbclient >>"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; return 1; }
  local made=$work/connector
  mkdir -p "$made/lib" "$made/include"
  cp "$(find "$work/build" -name libmariadbclient.a | head -n 1)" "$made/lib/"
  cp -r "$work"/source/libmariadb/include/. "$made/include/"
  cp "$work"/build/include/*.h "$made/include/"
  cp "$work/source/libmariadb/COPYING.LIB" "$made/COPYING.LIB"
  # The source's files and their hashes, for the package's record of them.
  (cd "$work/download" && sha256sum -- *.dsc *.tar.* | grep -v '\.asc$') >"$made/SOURCE-FILES"
  mkdir -p "$cache/$source_name"
  mv "$made" "$connector"
  cp "$log" "$cache/$source_name/connector.log"
  rm -rf "$work"
}

# One build at a time into the cache: another may be filling it.
exec 9>"$cache/lock"
flock 9
if [ ! -f "$connector/SOURCE-FILES" ]; then
  build_connector
  # Renewed: the connectors of other versions go.
  for old in "$cache"/*_*; do
    [ -d "$old" ] && [ "$old" != "$cache/$source_name" ] && rm -rf "$old"
  done
fi
exec 9>&-
[ "${SQLCON_CONNECTOR_ONLY:-}" = 1 ] && exit 0

# ---- sqlcon.exe and the unit tests, linked statically: beside them only Windows' own DLLs ----

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DSQLCON_WERROR="${SQLCON_WERROR:-OFF}" \
  -DSQLCON_CONNECTOR_DIR="$connector" >/dev/null
cmake --build "$build" -j"$jobs"

# ---- The package ----

version=$(sed -n 's/^project(sqlcon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=sqlcon-$version-win64
epoch=${SOURCE_DATE_EPOCH:-}
[ -n "$epoch" ] || epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
[ -n "$epoch" ] || epoch=$(stat -c %Y "$root/changelog")
stage=$build/$package
rm -rf "${stage:?}" "$stage.zip"
mkdir -p "$stage"
cp "$build/sqlcon.exe" "$stage/"
# strip dates the image it writes from SOURCE_DATE_EPOCH, else from the clock.
SOURCE_DATE_EPOCH=$epoch x86_64-w64-mingw32-strip "$stage/sqlcon.exe"
# Text files with Windows' line ends, so that every editor shows their lines.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf README-windows.txt "$stage/README-windows.txt"
sed "s/@PROJECT_VERSION@/$version/g" man/sqlcon.1.in |
  groff -man -Tascii -P-c -P-b -P-o -P-u >"$build/sqlcon-manual.txt"
crlf "$build/sqlcon-manual.txt" "$stage/sqlcon-manual.txt"
crlf LICENSE "$stage/LICENSE.txt"
crlf "$connector/COPYING.LIB" "$stage/LICENSE.connector-c.txt"
# The archive's folder of a source package: its first letter, or lib and one more.
pool=${source_package:0:1}
[[ $source_package == lib* ]] && pool=${source_package:0:4}
{
  echo "Connector/C in this package was built from the libmariadb/ folder of the"
  echo "Debian source package $source_package, version $source_version, with"
  echo "Debian's patches applied: the source of Debian's libmariadb3 of the same"
  echo "version. Get it with"
  echo
  echo "    apt-get source $source_package=$source_version"
  echo
  echo "or from the Debian archive (https://deb.debian.org/, or the security"
  echo "archive for a security update), under pool/main/$pool/$source_package/."
  echo "Its files, with their SHA-256 sums:"
  echo
  sed 's/^/    /' "$connector/SOURCE-FILES"
} >"$build/SOURCE.connector-c.txt"
crlf "$build/SOURCE.connector-c.txt" "$stage/SOURCE.connector-c.txt"
# README-windows.txt first, the others by name; every entry dated alike.
python3 - "$stage" "$epoch" <<'EOF'
import os, sys, time, zipfile
stage, epoch = sys.argv[1], int(sys.argv[2])
folder = os.path.basename(stage)
first = "README-windows.txt"
names = [first] + sorted(n for n in os.listdir(stage) if n != first)
stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip holds no time before 1980
with zipfile.ZipFile(stage + ".zip", "w") as archive:
    for name in names:
        entry = zipfile.ZipInfo(folder + "/" + name, stamp)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.create_system = 0
        entry.external_attr = 0x20  # the archive attribute of MS-DOS, as Windows packs a file
        with open(os.path.join(stage, name), "rb") as source:
            archive.writestr(entry, source.read(), compresslevel=9)
EOF
echo "$build/$package.zip"
