#!/usr/bin/env bash
# The packaged binary, unpacked into a scratch root with dpkg -x, runs on its
# own: --version without prompting, a session against the throwaway server
# (SQLCON_TEST_PORT), and its man page renders.
#   deb_runs_test.sh PACKAGE_DIR VERSION
source "$(dirname "$0")/common.sh"
out=$1
version=$2
port=${SQLCON_TEST_PORT:-}
[ -n "$port" ] || skip "SQLCON_TEST_PORT is not set: start a throwaway server (scripts/mariadb_sandbox.sh) or run scripts/test.sh"

deb=("$out"/sqlcon_"${version}"_*.deb)
[ -f "${deb[0]}" ] || { fail "no package in $out"; finish; }
root="$scratch/root"
dpkg -x "${deb[0]}" "$root"
binary="$root/usr/bin/sqlcon"

# No option file of the user's may answer for the test.
export HOME="$scratch/home"
mkdir -p "$HOME"
unset MYSQL_HOME MARIADB_HOME

# A closed-off stdin: prompting would read end of input and print "Connect to: ".
timeout 10 "$binary" --version </dev/null >"$scratch/version.out" 2>"$scratch/version.err" ||
  fail "--version exited $?"
expected_version "$version" | cmp -s - "$scratch/version.out" ||
  fail "--version printed: $(cat "$scratch/version.out")"
[ -s "$scratch/version.err" ] && fail "--version wrote to stderr: $(cat "$scratch/version.err")"

printf '127.0.0.1\n%s\nroot\n\nselect 6*7 as answer\nquit\n' "$port" |
  timeout 30 "$binary" >"$scratch/session.out" 2>"$scratch/session.err"
status=$?
[ "$status" -eq 0 ] || fail "the session exited $status"
[ -s "$scratch/session.err" ] && fail "the session wrote to stderr: $(cat "$scratch/session.err")"
grep -q '^Server Capabilites$' "$scratch/session.out" || fail "no capability list"
# The result's display, byte for byte; the description line before it depends
# on the server's version.
printf '\nanswer \n====== \n42     \nLoaded Rows: 1\n\n>' >"$scratch/result.expected"
tail -c "$(wc -c <"$scratch/result.expected")" "$scratch/session.out" | cmp -s - "$scratch/result.expected" ||
  fail "the session did not end with the expected result display: $(cat "$scratch/session.out")"

MANPAGER=cat PAGER=cat MANWIDTH=80 man -l "$root/usr/share/man/man1/sqlcon.1.gz" >"$scratch/page.txt" 2>&1 ||
  fail "man -l failed: $(cat "$scratch/page.txt")"
grep -q "sqlcon $version" "$scratch/page.txt" || fail "the rendered page does not show version $version"

finish
