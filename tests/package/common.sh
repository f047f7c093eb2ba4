# Shared by the package tests: failure reports and a scratch folder that goes
# away with the test.
set -uo pipefail

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
skip() {
  echo "SKIP: $*"
  exit 77
}

scratch=$(mktemp -d /tmp/sqlcon-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The one line --version must print, for any library release.
version_pattern() {
  local version=${1//./\\.}
  echo "^sqlcon $version, MariaDB Connector/C [0-9]+\.[0-9]+\.[0-9]+$"
}
