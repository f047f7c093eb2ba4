#!/usr/bin/env bash
# Installs the Debian packages that sqlcon needs, and says which before it
# does. Does nothing when they are all there already.
#   install_deps.sh run    to build sqlcon and run it against a throwaway server
#   install_deps.sh test   all that, and what the test command needs (the default)
set -euo pipefail
purpose=${1:-test}

# Building: the compiler, CMake, the client library and libedit.
build=(build-essential cmake pkg-config libmariadb-dev libedit-dev)
# The throwaway server: the server's and the clients' programs only. The
# packages that hold them (unlike mariadb-server) have no system service, so
# installing them starts and enables nothing; python3 picks a free port.
server=(mariadb-server-core mariadb-client python3)
# Testing: mariadb-server for the server's plugins (auth_ed25519 and others);
# GTest; clang and its runtime for the fuzzers; dpkg-dev, file, groff-base and
# man-db to build and check the package and the man page; lintian and
# devscripts (hardening-check) to check the package as Debian does; tmux for
# the tests that read the screen and run at a real terminal; openssl for the
# throwaway server's certificates; git to copy the tree for the README's route;
# locales for the locales the tests show server text in (scripts/test_locales.sh);
# g++-mingw-w64-x86-64-posix, wine64 and googletest (its sources) for
# sqlcon.exe, cross-built and tested under Wine; sphinxsearch for a server of
# another maker (the tests start its searchd themselves; the package's own
# service is not started); iproute2 and nftables for a host that stops
# answering (a network namespace that drops every packet).
testing=(mariadb-server libgtest-dev clang libclang-rt-14-dev dpkg-dev file groff-base man-db
         lintian devscripts tmux openssl git locales g++-mingw-w64-x86-64-posix wine64
         googletest sphinxsearch iproute2 nftables)

case "$purpose" in
run) packages=("${build[@]}" "${server[@]}") ;;
test) packages=("${build[@]}" "${server[@]}" "${testing[@]}") ;;
*)
  echo "usage: install_deps.sh run|test" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing with apt-get (--no-install-recommends): ${missing[*]}" >&2
  sudo=()
  [ "$(id -u)" = 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ "$purpose" = test ]; then
  bash "$(dirname "$0")/test_locales.sh"
fi
exit 0
