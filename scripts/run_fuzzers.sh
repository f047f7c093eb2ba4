#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz and runs every target
# at the same time, each for the given number of seconds (default 30; a slow
# target a multiple of it, see time_share) on a copy
# of its seed corpus, so the repository is never written. Fails if any target
# finds a broken invariant, a sanitizer report, a crash or a hang; the input
# that did it is kept in build-fuzz/artifacts/<target>/.
#   scripts/run_fuzzers.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

# A target that is slow per input gets a larger share of the time, so that it
# sees as many inputs as it needs: fuzz_row_format writes values of up to
# 140,000 bytes in eight display modes and runs a few hundred inputs a second,
# where the others run tens of thousands.
time_share() {
  case "$1" in
  row_format) echo 4 ;;
  *) echo 1 ;;
  esac
}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSQLCON_FUZZ=ON -DBUILD_TESTING=OFF -DSQLCON_WERROR="${SQLCON_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers

work=$(mktemp -d /tmp/sqlcon-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

targets=()
pids=()
for corpus in fuzz/corpus/*/; do
  target=$(basename "$corpus")
  targets+=("$target")
  cp -r "$corpus" "$work/$target"
  mkdir -p "build-fuzz/artifacts/$target"
  build-fuzz/fuzz/fuzz_"$target" -max_total_time="$((seconds * $(time_share "$target")))" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$target/" "$work/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$target: ok, $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' \
      "$work/$target.log" | grep -o '[0-9]*$') runs"
  else
    failed=1
    echo "fuzz_$target: FAILED; log:"
    tail -n 60 "$work/$target.log"
  fi
done
exit "$failed"
