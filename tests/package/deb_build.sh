#!/usr/bin/env bash
# Builds the Debian package from the build tree with cpack, into PACKAGE_DIR
# (inside the build tree), for the package tests that follow.
#   deb_build.sh BUILD_DIR PACKAGE_DIR
source "$(dirname "$0")/common.sh"
build=$1
out=$2

rm -rf "$out"
mkdir -p "$out"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
fi
# dpkg-shlibdeps reports what it could not resolve as warnings, not failures.
if grep -i 'warning' "$scratch/cpack.log" >&2; then
  fail "cpack or dpkg-shlibdeps warned"
fi
rm -rf "$out/_CPack_Packages"
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
finish
