#!/usr/bin/env bash
# Builds fuzz_reply and fuzz_image with clang in build-fuzz and runs both side
# by side for SECONDS seconds each on its seed corpus, each line of their
# output prefixed with the fuzzer's name and kept in build-fuzz/fuzz/NAME.log.
# A fuzzer stops at its first crash, leaving the crashing input in
# build-fuzz/fuzz/artifacts/NAME/; the script exits non-zero when either
# crashed.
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

fuzzers=()
shown=()
names=(reply image)
# Stops the fuzzers should the script end first (Ctrl+C, an error).
trap 'kill "${fuzzers[@]}" "${shown[@]}" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for name in "${names[@]}"; do
  # New inputs go to a working corpus; the generated seeds stay as they are.
  corpus=$build/fuzz/corpus/$name
  artifacts=$build/fuzz/artifacts/$name
  log=$build/fuzz/$name.log
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$name for ${seconds}s, its output in $log"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$build/fuzz/seeds/$name" >"$log" 2>&1 &
  fuzzers+=($!)
  # Its lines as they come, until it has ended.
  tail -n +1 -f --pid=$! "$log" | sed -u "s/^/fuzz_$name: /" &
  shown+=($!)
done

crashed=0
for i in "${!names[@]}"; do
  if wait "${fuzzers[i]}"; then status=0; else status=$?; fi
  wait "${shown[i]}" || true
  if [ "$status" = 0 ]; then
    echo "== fuzz_${names[i]}: no crash"
  else
    echo "== fuzz_${names[i]} FAILED (exit code $status): see $build/fuzz/${names[i]}.log" \
      "and the input in $build/fuzz/artifacts/${names[i]}/"
    crashed=1
  fi
done
[ "$crashed" = 0 ] && echo "== no crashes"
exit "$crashed"
