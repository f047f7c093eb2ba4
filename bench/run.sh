#!/usr/bin/env bash
# The row-output benchmark. In one run: installs what is missing (the project's own
# dependency script, nothing more), builds sqlcon in Release into build-bench with the
# bench's own programs beside it, starts a throwaway server in a temporary folder,
# loads the datasets once, runs the contenders interleaved round by round, each
# statement several times a process, with output to /dev/null, a pipe and a
# pseudo-terminal (and sqlcon printing Cyrillic against ASCII at the terminal),
# prints the tables, the memory curve and which targets hold, and stops the server.
#
#   bench/run.sh [--rounds N] [--repeats N] [--curve-rounds N] [--datasets r,ints,wide]
#                [--outputs null,pipe,pty] [--no-curve] [--no-terminal]
#
# Exit status: 0 when every target holds, 1 when one misses, 2 on a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

usage() {
  sed -n '/^#   bench/,/^#$/p' "$0" | sed '/^#$/d; s/^#   //' >&2
  exit 2
}

driver_args=()
while [ $# -gt 0 ]; do
  case "$1" in
  --rounds | --repeats | --curve-rounds | --datasets | --outputs)
    [ $# -ge 2 ] || usage
    driver_args+=("$1" "$2")
    shift 2
    ;;
  --no-curve | --no-terminal)
    driver_args+=("$1")
    shift
    ;;
  -h | --help) usage ;;
  *)
    echo "bench: unknown option $1" >&2
    usage
    ;;
  esac
done

bash scripts/install_deps.sh run >&2

echo "== building sqlcon (Release) and the bench programs into build-bench" >&2
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS= -DSQLCON_SANITIZE=OFF \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target sqlcon >/dev/null
tools=build-bench/bench-tools
mkdir -p "$tools"
# shellcheck disable=SC2046 # pkg-config prints several words on purpose
c++ -std=c++20 -O2 -Wall -Wextra -o "$tools/bench_floor" bench/floor.cpp \
  $(pkg-config --cflags --libs libmariadb)
c++ -std=c++20 -O2 -Wall -Wextra -o "$tools/bench_spawn" bench/spawn.cpp
c++ -std=c++20 -O2 -Wall -Wextra -o "$tools/bench_drain" bench/drain.cpp -lutil

work=$(mktemp -d "${TMPDIR:-/tmp}/sqlcon-bench-XXXXXX")
cleanup() {
  bash "$root/scripts/mariadb_sandbox.sh" stop "$work/server" || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== starting a throwaway server and loading the datasets" >&2
bash scripts/mariadb_sandbox.sh start "$work/server"
port=$(cat "$work/server/port")
mariadb --no-defaults -h127.0.0.1 -P"$port" -uroot <bench/load.sql

echo "== $(nproc) cores; $(uname -sr); $(mariadbd --version | sed 's/^[^ ]* *//')"
status=0
python3 bench/driver.py --port "$port" --sqlcon build-bench/sqlcon \
  --floor "$tools/bench_floor" --spawn "$tools/bench_spawn" --drain "$tools/bench_drain" --peer "$(command -v mariadb)" \
  --work "$work" "${driver_args[@]}" || status=$?
exit "$status"
