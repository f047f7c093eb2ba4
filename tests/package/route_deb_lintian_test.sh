#!/usr/bin/env bash
# lintian, pedantic and with every informational tag shown, finds no error
# and no warning in the package the README's route builds.
#   route_deb_lintian_test.sh OUT_DIR
source "$(dirname "$0")/common.sh"
out=$1
command -v lintian >/dev/null || { fail "lintian is not installed"; finish; }
[ -f "$out/1.deb" ] || { fail "no package in $out"; finish; }
lintian -I -E --pedantic "$out/1.deb" >"$scratch/lintian" 2>&1
cat "$scratch/lintian"
grep -E '^(E|W): ' "$scratch/lintian" >/dev/null && fail "lintian reports errors or warnings"
# Informational, pedantic and experimental tags too: each one is a thing to fix
# or, where it is deliberate, to override with a reason.
grep -E '^(I|P|X): ' "$scratch/lintian" >/dev/null && fail "lintian shows tags that are neither fixed nor overridden"
grep -q '^Use of uninitialized\|^Can.t \|^lintian: ' "$scratch/lintian" && fail "lintian did not run cleanly"
finish
