#!/usr/bin/env bash
# The packaged binary is hardened: PIE, stack protector, fortified C library
# calls, full RELRO with immediate binding. And flags from the environment
# win over the project's: a build told -fno-stack-protector and -z lazy has
# neither, and one with Debian's own flags (dpkg-buildflags) builds clean.
#   route_binary_hardened_test.sh OUT_DIR SOURCE_DIR
source "$(dirname "$0")/common.sh"
# grep reads all of its input here (no -q in a pipe): with pipefail, a writer
# cut off by an early exit would turn a match into a failure.
out=$1
source_dir=$2
[ -f "$out/1.deb" ] || { fail "no package in $out"; finish; }
dpkg-deb -x "$out/1.deb" "$scratch/root"
binary="$scratch/root/usr/bin/sqlcon"

# Debian 12's C runtime start files carry no control-flow-protection mark, so
# no program linked there has it; everything else is required.
hardening-check --nocfprotection "$binary" >"$scratch/check" 2>&1 ||
  { cat "$scratch/check" >&2; fail "hardening-check failed"; }
# The same, read from the ELF file itself.
readelf -d "$binary" | grep 'FLAGS.*BIND_NOW' >/dev/null || fail "no BIND_NOW"
readelf -lW "$binary" | grep GNU_RELRO >/dev/null || fail "no RELRO segment"
readelf -h "$binary" | grep 'DYN (Position-Independent Executable' >/dev/null || fail "not PIE"
readelf --dyn-syms -W "$binary" >"$scratch/symbols"
grep -q '__stack_chk_fail' "$scratch/symbols" || fail "no stack protector (__stack_chk_fail)"
grep -q '__[a-z_]*_chk@' "$scratch/symbols" || fail "no fortified call (__*_chk)"

# Builds of sqlcon alone, configured from the environment's flags.
build_with() {
  local dir=$1
  shift
  env "$@" cmake -S "$source_dir" -B "$dir" -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$dir.log" 2>&1 && cmake --build "$dir" -j4 --target sqlcon >>"$dir.log" 2>&1
}
if build_with "$scratch/weak" CXXFLAGS=-fno-stack-protector LDFLAGS=-Wl,-z,lazy; then
  readelf --dyn-syms -W "$scratch/weak/sqlcon" | grep '__stack_chk_fail' >/dev/null &&
    fail "CXXFLAGS=-fno-stack-protector did not win"
  readelf -d "$scratch/weak/sqlcon" | grep 'BIND_NOW' >/dev/null && fail "LDFLAGS=-Wl,-z,lazy did not win"
else
  cat "$scratch/weak.log" >&2
  fail "the build with weakening flags failed"
fi
if command -v dpkg-buildflags >/dev/null; then
  if build_with "$scratch/debian" \
    CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"; then
    grep -i 'warning' "$scratch/debian.log" >&2 && fail "the build with dpkg-buildflags warned"
    hardening-check --nocfprotection "$scratch/debian/sqlcon" >"$scratch/check" 2>&1 ||
      { cat "$scratch/check" >&2; fail "the build with dpkg-buildflags is not hardened"; }
  else
    cat "$scratch/debian.log" >&2
    fail "the build with dpkg-buildflags failed"
  fi
fi
finish
