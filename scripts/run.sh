#!/usr/bin/env bash
# Runs sqlcon against a throwaway local MariaDB server: installs what is missing
# for building and running (the compiler, CMake, the client library, libedit,
# and the server's and clients' programs without a system service; no test
# tools), naming the packages before it installs them; builds; starts the
# server; and points an option file at it, so that pressing Enter at the four
# prompts connects as root. The server is stopped when sqlcon ends. Arguments
# are passed on to sqlcon as commands.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install_deps.sh run >&2
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target sqlcon >/dev/null

work=$(mktemp -d /tmp/sqlcon-run-XXXXXX)
cleanup() {
  bash "$root/scripts/mariadb_sandbox.sh" stop "$work/server" || true
  rm -rf "$work"
}
trap cleanup EXIT
bash scripts/mariadb_sandbox.sh start "$work/server"
port=$(cat "$work/server/port")

# A demo database, so there is something to look at.
mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot <<'SQL'
CREATE DATABASE demo;
CREATE TABLE demo.people (id INT PRIMARY KEY AUTO_INCREMENT, name VARCHAR(32), city VARCHAR(32));
INSERT INTO demo.people (name, city) VALUES ('alice', 'Lisbon'), ('bob', NULL), ('carol', 'Oslo');
SQL

mkdir -p "$work/home"
printf '[mysql]\nhost=127.0.0.1\nport=%s\nuser=root\n' "$port" >"$work/home/my.cnf"
echo "Throwaway server on 127.0.0.1:$port; press Enter at the four prompts." >&2
echo "Try: select * from demo.people" >&2
status=0
MYSQL_HOME="$work/home" HOME="$work/home" ./build-run/sqlcon "$@" || status=$?
exit "$status"
