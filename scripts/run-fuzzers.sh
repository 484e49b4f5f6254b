#!/usr/bin/env bash
# Builds fuzz_reply and fuzz_image with clang in build-fuzz and runs each for
# SECONDS seconds on its seed corpus. Exits non-zero on the first crash; the
# crashing input is left in build-fuzz/fuzz/artifacts/.
#
# Usage: scripts/run-fuzzers.sh SECONDS
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_FUZZERS=ON
cmake --build "$build" --target fuzz_reply fuzz_image

for name in reply image; do
  # New inputs go to a working corpus; the generated seeds stay as they are.
  corpus=$build/fuzz/corpus/$name
  artifacts=$build/fuzz/artifacts/$name
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$build/fuzz/seeds/$name"
done
echo "== no crashes"
