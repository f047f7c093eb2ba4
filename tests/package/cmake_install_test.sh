#!/usr/bin/env bash
# cmake --install into a fresh prefix: the binary and the man page land where a
# user's PATH and man look for them, and both work from there.
#   cmake_install_test.sh BUILD_DIR VERSION
source "$(dirname "$0")/common.sh"
build=$1
version=$2
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; finish; }

[ -x "$prefix/bin/sqlcon" ] || fail "no executable $prefix/bin/sqlcon"
[ -f "$prefix/share/man/man1/sqlcon.1" ] || fail "no $prefix/share/man/man1/sqlcon.1"
cmp -s "$prefix/share/man/man1/sqlcon.1" "$build/man/sqlcon.1" ||
  fail "the installed man page differs from the built one"

out=$(PATH="$prefix/bin:$PATH" timeout 10 sqlcon --version </dev/null) || fail "sqlcon --version failed"
[[ $out =~ $(version_pattern "$version") ]] || fail "--version printed '$out'"

# man finds the page by name under the prefix, as `man sqlcon` does once the
# prefix is on MANPATH.
found=$(man --manpath="$prefix/share/man" -w sqlcon 2>&1) || fail "man -w sqlcon: $found"
[ "$found" = "$prefix/share/man/man1/sqlcon.1" ] || fail "man -w found '$found'"
MANPAGER=cat PAGER=cat MANWIDTH=80 man --manpath="$prefix/share/man" sqlcon >"$scratch/page.txt" 2>&1 ||
  fail "man sqlcon failed"
grep -q 'sqlcon - small, exact text-console client' "$scratch/page.txt" ||
  fail "man sqlcon did not show the NAME line: $(head -5 "$scratch/page.txt")"

finish
