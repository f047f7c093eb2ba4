#!/usr/bin/env bash
# Checks the Windows zip as a Windows user gets it:
#   package_test.sh WINDOWS_BUILD POSIX_BUILD
# - its entries, README-windows.txt first, and every text file with CRLF line
#   ends;
# - Connector/C built from the Debian source of the POSIX build's library,
#   named in SOURCE.connector-c.txt, and the same version in --version;
# - sqlcon.exe's version resource, --version's line ends, /? as --help;
# - the same zip byte for byte when the same tree is built again.
# Runs sqlcon.exe with the command in SQLCON_WINE (run_tests.sh writes it).
set -euo pipefail
cd "$(dirname "$0")/../.."
windows_build=$(cd "${1:?usage: package_test.sh WINDOWS_BUILD POSIX_BUILD}" && pwd)
posix_build=$(cd "${2:?usage: package_test.sh WINDOWS_BUILD POSIX_BUILD}" && pwd)
: "${SQLCON_WINE:?names the command that runs a Windows program}"
version=$(sed -n 's/^project(sqlcon VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=sqlcon-$version-win64
zip=$windows_build/$package.zip
work=$(mktemp -d /tmp/sqlcon-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# ---- The entries and their line ends ----
python3 - "$zip" "$package" <<'PYTHON' || fail "the zip's entries"
import sys, zipfile
path, folder = sys.argv[1], sys.argv[2]
names = zipfile.ZipFile(path).namelist()
expected = [folder + "/" + name for name in (
    "README-windows.txt", "LICENSE.connector-c.txt", "LICENSE.txt", "SOURCE.connector-c.txt",
    "sqlcon-manual.txt", "sqlcon.exe")]
if names != expected:
    sys.exit("entries: %s" % names)
with zipfile.ZipFile(path) as archive:
    for name in names:
        if not name.endswith(".txt"):
            continue
        text = archive.read(name)
        if not text.endswith(b"\r\n") or text.count(b"\n") != text.count(b"\r\n") \
                or text.count(b"\r") != text.count(b"\r\n"):
            sys.exit("%s: not every line ends in CR LF" % name)
PYTHON
(cd "$work" && unzip -q "$zip")
stage=$work/$package

# ---- Connector/C: the source and version of the POSIX build's library ----
source_package=$(dpkg-query -W -f='${source:Package}' libmariadb-dev)
source_version=$(dpkg-query -W -f='${source:Version}' libmariadb-dev)
tr -d '\r' <"$stage/SOURCE.connector-c.txt" >"$work/source.txt"
grep -q "Debian source package $source_package, version $source_version," "$work/source.txt" ||
  fail "SOURCE.connector-c.txt does not name $source_package $source_version"
grep -q "apt-get source $source_package=$source_version\$" "$work/source.txt" ||
  fail "SOURCE.connector-c.txt does not say how to get $source_package=$source_version"
"$SQLCON_WINE" "$stage/sqlcon.exe" --version >"$work/version.txt"
"$posix_build/sqlcon" --version >"$work/posix-version.txt"
if grep -q $'\r' "$work/version.txt"; then fail "--version ends its lines with CR LF"; fi
[ "$(sed -n 1p "$work/version.txt")" = "sqlcon $version" ] || fail "--version: $(cat "$work/version.txt")"
[ "$(sed -n 2p "$work/version.txt")" = "$(sed -n 2p "$work/posix-version.txt")" ] ||
  fail "Connector/C differs: $(sed -n 2p "$work/version.txt") on Windows," \
    "$(sed -n 2p "$work/posix-version.txt") on POSIX"
"$SQLCON_WINE" "$stage/sqlcon.exe" --help >"$work/help.txt"
"$SQLCON_WINE" "$stage/sqlcon.exe" '/?' >"$work/question.txt"
cmp -s "$work/help.txt" "$work/question.txt" || fail "/? does not give --help's text"
grep -q "sqlcon-manual.txt" "$work/help.txt" || fail "--help does not name sqlcon-manual.txt"

# ---- The version resource ----
python3 - "$stage/sqlcon.exe" "$version" <<'PYTHON' || fail "the version resource"
import re, sys
image, version = open(sys.argv[1], "rb").read(), sys.argv[2]
def value(key):
    # A StringFileInfo entry: the key in UTF-16, padding, the value in UTF-16.
    pattern = (key.encode("utf-16-le") + b"(?:\0\0)+((?:[^\0]\0)+)\0\0")
    found = re.search(pattern, image)
    return found.group(1).decode("utf-16-le") if found else None
expected = {"FileVersion": version, "ProductVersion": version, "ProductName": "sqlcon",
            "OriginalFilename": "sqlcon.exe"}
for key, wanted in expected.items():
    if value(key) != wanted:
        sys.exit("%s is %r, not %r" % (key, value(key), wanted))
PYTHON

# ---- The same tree gives the same zip ----
if ! bash scripts/build_windows.sh "$work/again" >"$work/again.log" 2>&1; then
  tail -n 40 "$work/again.log"
  fail "the second build"
elif ! cmp "$zip" "$work/again/$package.zip"; then
  fail "a second build of the same tree gives another zip"
fi

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "[  PASSED  ] the Windows zip"
