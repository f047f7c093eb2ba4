#!/usr/bin/env bash
# The README's package route, run as written: its marked block of commands,
# line by line, in two copies of the tree at two different paths (as root; as
# a user with sudo, with sudo before each apt-get, as the README says). The
# package is installed on this system, run, and removed again if it was not
# installed before. The two packages are kept in OUT_DIR for the tests that
# compare them, run lintian on them and check the binary's hardening.
#   readme_route_test.sh SOURCE_DIR OUT_DIR VERSION
source "$(dirname "$0")/common.sh"
source_dir=$1
out=$2
version=$3

sudo=()
if [ "$(id -u)" != 0 ]; then
  sudo -n true 2>/dev/null || skip "the route installs packages: run as root or with sudo that asks no password"
  sudo=(sudo)
fi

# The lines of the fenced block that follows the marker comment.
sed -n '/^<!-- package-route:/,/^```$/p' "$source_dir/README.md" | sed '1,2d;$d' >"$scratch/route"
[ -s "$scratch/route" ] || { fail "no package-route block in the README"; finish; }
grep -q '^cmake .*-DBUILD_TESTING=OFF' "$scratch/route" || fail "the route does not configure without tests"
if [ ${#sudo[@]} -ne 0 ]; then
  sed -i 's/^apt-get /sudo apt-get /' "$scratch/route"
fi

# A copy of the tree as a user has it: a clone where the source is a git
# checkout (so the last commit dates the package), with the working files on
# top of it; otherwise the files alone.
copy_tree() {
  local to=$1
  mkdir -p "$(dirname "$to")"
  if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
    git clone --quiet "$source_dir" "$to" || return 1
    (cd "$source_dir" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) |
      tar -xf - -C "$to"
  else
    mkdir -p "$to"
    (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$to"
  fi
}

was_installed=no
dpkg-query -W -f='${Status}' sqlcon 2>/dev/null | grep 'install ok installed' >/dev/null && was_installed=yes

rm -rf "$out"
mkdir -p "$out"
export DEBIAN_FRONTEND=noninteractive
n=0
for tree in "$scratch/one/sqlcon" "$scratch/second-place/src/sqlcon-tree"; do
  n=$((n + 1))
  copy_tree "$tree" || { fail "cannot copy the tree to $tree"; continue; }
  # Nothing of the caller's build settings reaches the route.
  if ! (cd "$tree" && env -u SOURCE_DATE_EPOCH -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
          bash -euo pipefail -x "$scratch/route") >"$out/route-$n.log" 2>&1; then
    tail -n 40 "$out/route-$n.log" >&2
    fail "the route failed in copy $n (log: $out/route-$n.log)"
    continue
  fi
  # Its last command, sqlcon --version, ran the installed program.
  grep -qx "sqlcon $version" "$out/route-$n.log" || fail "the installed sqlcon did not print its version"
  [ "$(command -v sqlcon)" = /usr/bin/sqlcon ] || fail "sqlcon is not /usr/bin/sqlcon: $(command -v sqlcon)"
  debs=("$tree"/build/sqlcon_*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "copy $n made no single .deb"; continue; }
  cp "${debs[0]}" "$out/$n.deb"
done

if [ "$was_installed" = no ] && dpkg-query -W sqlcon >/dev/null 2>&1; then
  "${sudo[@]}" apt-get purge -y sqlcon >"$scratch/purge.log" 2>&1 ||
    { cat "$scratch/purge.log" >&2; fail "apt-get purge sqlcon failed"; }
fi
finish
