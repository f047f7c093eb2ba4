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

# What --version must print: the version alone on the first line, the client
# library it runs with, the licence's copyright line, the licence.
expected_version() {
  local source_dir
  source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  printf 'sqlcon %s\nMariaDB Connector/C %s\n%s\nLicence: MIT <https://opensource.org/licenses/MIT>\n' \
    "$1" "$(pkg-config --modversion libmariadb)" "$(grep -m1 '^Copyright' "$source_dir/LICENSE")"
}
