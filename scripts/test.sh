#!/usr/bin/env bash
# The test command: installs what is missing, builds sqlcon twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer), starts one throwaway MariaDB
# server, runs every test on both builds, cross-builds sqlcon.exe and runs its
# tests under Wine, runs each fuzzer for a bounded time, and stops the server.
# Warnings are errors in these builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install_deps.sh test
# Connector/C for the Windows build is fetched and built once into this cache,
# outside the tree (named before HOME moves to the test's own folder).
export SQLCON_WINDOWS_CACHE=${SQLCON_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/sqlcon-windows}

jobs=${SQLCON_JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DSQLCON_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSQLCON_SANITIZE=ON -DBUILD_TESTING=ON -DSQLCON_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"

work=$(mktemp -d /tmp/sqlcon-test-XXXXXX)
cleanup() {
  bash "$root/scripts/mariadb_sandbox.sh" stop "$work/server" || true
  rm -rf "$work"
}
trap cleanup EXIT
bash scripts/mariadb_sandbox.sh start "$work/server"
# Assigned first, then exported: a failing $(...) in an export would be ignored.
SQLCON_TEST_PORT=$(cat "$work/server/port")
export SQLCON_TEST_PORT
export HOME="$work/home"
mkdir -p "$HOME"

# Any report ends the process with status 99, so the test that ran it fails;
# the stricter checks matter for a client that lives on caller-owned buffers.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=99:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=99
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

echo "== tests, plain build"
ctest --test-dir build --output-on-failure -j4
echo "== tests, sanitized build"
ctest --test-dir build-asan --output-on-failure -j4

# ---- Windows: sqlcon.exe and its zip cross-built, and their tests under Wine ----
echo "== Windows build and tests under Wine"
windows_start=$(date +%s)
SQLCON_JOBS=$jobs SQLCON_WERROR=ON bash scripts/build_windows.sh build-windows
bash tests/windows/run_tests.sh build-windows build
echo "Windows build and tests: $(( $(date +%s) - windows_start )) s"

echo "== fuzzers, 30 s each (row_format 120 s)"
SQLCON_WERROR=ON bash scripts/run_fuzzers.sh 30
