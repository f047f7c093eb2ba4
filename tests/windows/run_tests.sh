#!/usr/bin/env bash
# Runs the Windows build's tests under Wine:
#   run_tests.sh WINDOWS_BUILD POSIX_BUILD
# - the cross-built unit tests (WINDOWS_BUILD/tests/windows/unit_tests.exe);
# - end-to-end tests of the POSIX build, with sqlcon.exe under Wine as the
#   program they drive through pipes: the same cases and expected texts;
# - the zip (package_test.sh): its entries and line ends, the library's
#   source and version, the version resource, and a second build of the
#   same tree giving the same zip;
# - the console tests (POSIX_BUILD/tests/windows_console_test): sqlcon.exe in
#   a tmux pane, keys through the console, Ctrl+C, TLS and option files.
# Needs the throwaway server named by SQLCON_TEST_PORT. Wine gets a prefix of
# its own in a temporary folder, and its server is ended at the end.
set -euo pipefail
windows_build=$(cd "${1:?usage: run_tests.sh WINDOWS_BUILD POSIX_BUILD}" && pwd)
posix_build=$(cd "${2:?usage: run_tests.sh WINDOWS_BUILD POSIX_BUILD}" && pwd)
: "${SQLCON_TEST_PORT:?names the port of the throwaway server, which scripts/test.sh starts}"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver

work=$(mktemp -d /tmp/sqlcon-wine-XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# One Wine server for every run, so that each start costs little.
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot -i >/dev/null 2>&1

# The tests' environments hold only what they set: these commands carry Wine's.
mkdir -p "$work/bin"
cat >"$work/bin/sqlcon" <<EOF
#!/bin/sh
WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all exec '$wine' '$windows_build/sqlcon.exe' "\$@"
EOF
cat >"$work/bin/wine" <<EOF
#!/bin/sh
WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all exec '$wine' "\$@"
EOF
chmod +x "$work/bin/sqlcon" "$work/bin/wine"

failed=()
step() {
  local name=$1
  shift
  echo "-- $name"
  # A step that hangs fails within minutes, as a ctest test does.
  if ! timeout --kill-after=10 300 "$@" >"$work/log" 2>&1; then
    cat "$work/log"
    failed+=("$name")
  else
    grep -E '^\[  PASSED  \]|^\[  SKIPPED \]' "$work/log" || true
  fi
}

step "unit tests" "$wine" "$windows_build/tests/windows/unit_tests.exe"
SQLCON_WINE=$work/bin/wine step "the zip" bash "$(dirname "$0")/package_test.sh" "$windows_build" "$posix_build"

# The POSIX end-to-end tests that drive the program through pipes, with the
# cases that need POSIX itself left out:
# - a pseudo-terminal as the controlling terminal or standard input (the
#   password prompt, keys at pauses, the terminal's settings): at the Windows
#   console those are the console tests;
# - SIGINT sent to the process, resource limits (RLIMIT_FSIZE), /proc views
#   of the client's memory and descriptors;
# - ten thousand arguments: a Windows command line holds 32767 characters;
# - certificate files named in the option files (ssl-ca ...): Wine's crypt32
#   cannot build the chain engine Schannel needs for a private root;
# - messages that quote a path of the option files (Windows writes "\");
# - a key file named by its POSIX path in the option files, and dialog
#   questions answered at a pseudo-terminal.
export SQLCON_BIN=$work/bin/sqlcon
e2e() {
  local test=$1 filter=${2:-*}
  step "$test" "$posix_build/tests/$test" --gtest_filter="$filter"
}
e2e e2e_session_test '-PasswordPrompt.*:Session.RefusedConnectionWaitsForAKeyAndExitsWithStatusOne'
e2e e2e_results_test
e2e e2e_row_layout_test
e2e e2e_multi_results_test
e2e e2e_whole_values_test
e2e e2e_input_limits_test
e2e e2e_conversion_test
e2e e2e_large_results_test '-*ConstantMemory'
e2e e2e_bad_input_test '-*TenThousandArguments'
e2e e2e_output_failure_test '-FileSize/*'
e2e e2e_lost_connection_test '-Pauses/*/BeforeSending'
# The faults: a reset link, rows that go out while the server is quiet, a
# read limit, the README's count of failed statements (not the address space
# limit, SIGSTOP and SIGTERM, Ctrl+C as a signal, or a network namespace).
e2e e2e_in_step_test 'InStep.*'
e2e e2e_held_rows_test 'HeldRows.RowsGoOut*'
e2e e2e_time_limits_test 'TimeLimits.ReadTimeout*'
e2e e2e_readme_recipe_test
e2e e2e_secure_connect_test \
  '-*TlsAskedForInTheOptionFilesIsRequired:*TheCertificateIsVerifiedAsAsked:*AnOnOffValueTheLibraryWouldMisreadStopsBeforeThePrompts'
e2e e2e_hostile_server_test \
  '-*CachingSha2PasswordGoesNoFurtherThanItsFastPathWithoutTls:*DialogQuestionsAreAnsweredAtTheTerminalOnlyOverVerifiedTls:*VerifiedTlsLetsThePasswordGoAndNothingElse:*TheConnectionThatStopsAStatementIsJudgedAlike'

e2e e2e_foreign_server_test
SQLCON_WINDOWS_EXE=$windows_build/sqlcon.exe SQLCON_WINE=$work/bin/wine \
  step "console tests" "$posix_build/tests/windows_console_test"

if [ ${#failed[@]} -gt 0 ]; then
  echo "Windows tests failed: ${failed[*]}"
  exit 1
fi
echo "Windows tests passed"
