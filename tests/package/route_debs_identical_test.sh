#!/usr/bin/env bash
# The same tree, built by the README's route at two different paths, gives the
# same .deb byte for byte: time stamps from the source, no build path inside.
#   route_debs_identical_test.sh OUT_DIR
source "$(dirname "$0")/common.sh"
out=$1
[ -f "$out/1.deb" ] && [ -f "$out/2.deb" ] || { fail "the route made no two packages in $out"; finish; }
if ! cmp -s "$out/1.deb" "$out/2.deb"; then
  fail "the two packages differ"
  for n in 1 2; do
    mkdir -p "$scratch/$n"
    dpkg-deb -c "$out/$n.deb" >"$scratch/$n.list"
    dpkg-deb -x "$out/$n.deb" "$scratch/$n"
  done
  diff "$scratch/1.list" "$scratch/2.list" >&2
  diff -r "$scratch/1" "$scratch/2" >&2
fi
finish
