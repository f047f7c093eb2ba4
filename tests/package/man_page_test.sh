#!/usr/bin/env bash
# The built man page: no groff warning, the project's version, every section a
# reader looks for, and a NAME line that whatis and apropos can read.
#   man_page_test.sh MAN_PAGE VERSION
source "$(dirname "$0")/common.sh"
page=$1
version=$2

[ -f "$page" ] || { fail "no man page at $page"; finish; }

if ! groff -man -ww -z "$page" 2>"$scratch/groff.err"; then
  fail "groff -man -ww -z exited non-zero"
fi
if [ -s "$scratch/groff.err" ]; then
  fail "groff warned:"
  cat "$scratch/groff.err" >&2
fi

grep -n '@[A-Za-z_]*@' "$page" >&2 && fail "placeholders left unfilled"
grep -Eq "^\.TH SQLCON 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"sqlcon ${version//./\\.}\" " "$page" ||
  fail "the .TH line does not carry version $version: $(grep '^\.TH' "$page")"

# The sections in the order a man page has them.
expected=(NAME SYNOPSIS DESCRIPTION OPTIONS "OPTION FILES" ENVIRONMENT FILES "EXIT STATUS"
          SECURITY EXAMPLES "REPORTING BUGS" "SEE ALSO")
mapfile -t found < <(sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page")
[ "${found[*]}" = "${expected[*]}" ] ||
  fail "sections are (${found[*]}), expected (${expected[*]})"

whatis_line=$(lexgrog "$page" 2>&1) || fail "lexgrog cannot parse the NAME section: $whatis_line"
case "$whatis_line" in
*'"sqlcon - '*) ;;
*) fail "NAME does not read as 'sqlcon - ...': $whatis_line" ;;
esac

finish
