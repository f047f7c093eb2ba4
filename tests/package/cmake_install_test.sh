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
page="$prefix/share/man/man1/sqlcon.1.gz"
[ -f "$page" ] || fail "no $page"
gzip -dc "$page" | cmp -s - "$build/man/sqlcon.1" ||
  fail "the installed man page is not the built one, compressed"
readelf -S "$prefix/bin/sqlcon" | grep '\.comment' >/dev/null && fail "the installed binary keeps its .comment section"

PATH="$prefix/bin:$PATH" timeout 10 sqlcon --version </dev/null >"$scratch/version" || fail "sqlcon --version failed"
expected_version "$version" | cmp -s - "$scratch/version" || fail "--version printed '$(cat "$scratch/version")'"

# man finds the page by name under the prefix, as `man sqlcon` does once the
# prefix is on MANPATH.
found=$(man --manpath="$prefix/share/man" -w sqlcon 2>&1) || fail "man -w sqlcon: $found"
[ "$found" = "$page" ] || fail "man -w found '$found'"
MANPAGER=cat PAGER=cat MANWIDTH=80 man --manpath="$prefix/share/man" sqlcon >"$scratch/page.txt" 2>&1 ||
  fail "man sqlcon failed"
grep -q 'sqlcon - small, exact text-console client' "$scratch/page.txt" ||
  fail "man sqlcon did not show the NAME line: $(head -5 "$scratch/page.txt")"

finish
