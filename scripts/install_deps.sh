#!/usr/bin/env bash
# Installs the Debian packages sqlcon needs to build, test and run against a
# throwaway server. Does nothing when they are all there already.
set -euo pipefail

# dpkg-dev, file, groff-base and man-db: building and checking the package and
# the man page; tmux: the tests that read the screen and run at a real terminal;
# openssl: the throwaway server's certificates; locales: the locale sources
# that the test command makes a KOI8-R locale from.
packages=(build-essential cmake pkg-config libmariadb-dev libedit-dev mariadb-server
          mariadb-client libgtest-dev python3 clang libclang-rt-14-dev dpkg-dev file
          groff-base man-db tmux openssl locales)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" = 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
exit 0
