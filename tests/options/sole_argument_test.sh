#!/usr/bin/env bash
# --version and --help answer at once, without prompting or connecting, and
# only as the sole argument; every other argument stays a command sent to the
# server. Against the throwaway server when SQLCON_TEST_PORT is set.
#   sole_argument_test.sh SQLCON VERSION
set -uo pipefail
sqlcon=$1
version=$2
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
scratch=$(mktemp -d /tmp/sqlcon-options-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
mkdir -p "$HOME"
unset MYSQL_HOME MARIADB_HOME

# Runs sqlcon with the given arguments, stdin from $stdin_file; sets out, err, status.
run() {
  timeout 30 "$sqlcon" "$@" <"$stdin_file" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

# 1. The options, with answers for a server waiting on stdin: none is read.
stdin_file="$scratch/answers"
printf '127.0.0.1\n%s\nroot\n\n' "${SQLCON_TEST_PORT:-1}" >"$stdin_file"
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# GNU's form: the program's name and version alone on the first line, then the
# client library it runs with, the copyright line of the licence, the licence.
run --version
[ "$status" -eq 0 ] || fail "--version exited $status"
expected="sqlcon $version
MariaDB Connector/C $(pkg-config --modversion libmariadb)
$(grep -m1 '^Copyright' "$source_dir/LICENSE")
Licence: MIT <https://opensource.org/licenses/MIT>"
[ "$out" = "$expected" ] || fail "--version printed:
$out
expected:
$expected"
[ -z "$err" ] || fail "--version wrote to stderr: $err"

run --help
[ "$status" -eq 0 ] || fail "--help exited $status"
[ -z "$err" ] || fail "--help wrote to stderr: $err"
[[ $out == "Usage: sqlcon [COMMAND]..."$'\n'* ]] || fail "--help does not start with the synopsis: $out"
for part in '?statement' '_statement' 'COMMAND argument is one command' 'man sqlcon'; do
  [[ $out == *"$part"* ]] || fail "--help does not mention '$part'"
done
[[ $out == *"Connect to:"* ]] && fail "--help prompted"
# It ends with where the manual is and where to read how to report a problem;
# the sections it names exist.
ending='The manual: man sqlcon. To report a problem, see "Reporting problems" in
the README (or REPORTING BUGS in the manual).'
[[ $out == *$'\n\n'"$ending" ]] || fail "--help does not end with the manual and reporting lines: $out"
grep -qx '## Reporting problems' "$source_dir/README.md" || fail "the README has no section Reporting problems"
grep -qx '\.SH "REPORTING BUGS"' "$source_dir/man/sqlcon.1.in" || fail "the manual has no REPORTING BUGS"

# 2. A failed write is reported, never success.
for option in --version --help; do
  timeout 10 "$sqlcon" "$option" </dev/null >/dev/full 2>"$scratch/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$option >/dev/full exited $status"
  grep -qx 'sqlcon: write error: No space left on device' "$scratch/err" ||
    fail "$option >/dev/full reported: $(cat "$scratch/err")"
done

# 3. Anything else is a command, run after connecting.
if [ -z "${SQLCON_TEST_PORT:-}" ]; then
  echo "SKIP (part 3): SQLCON_TEST_PORT is not set, so the arguments cannot be run as commands"
else
  # Each list of arguments, separated by |; every one of them must be sent.
  cases=(
    '--version|--help'
    '--help|--version'
    '--version|select 1'
    '--version '
    ' --help'
    '--Version'
    '--versions'
    '-version'
    '-help'
  )
  for case in "${cases[@]}"; do
    IFS='|' read -r -a arguments <<<"$case"
    run "${arguments[@]}"
    [ "$status" -eq 0 ] || fail "[$case] exited $status: $err"
    [ -z "$err" ] || fail "[$case] wrote to stderr: $err"
    [[ $out == *"Server Capabilites"* ]] || fail "[$case] did not connect: $out"
    for argument in "${arguments[@]}"; do
      if [ "$argument" = "select 1" ]; then
        expect=$'\n>select 1\nFieldCount: 1\n'
      else
        # Not SQL: the server's syntax error answers it.
        expect=$'\n>'"$argument"$'\nError #1064\n'
      fi
      [[ $out == *"$expect"* ]] || fail "[$case] '$argument' was not run as a command: $out"
    done
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
