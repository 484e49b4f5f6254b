#!/usr/bin/env bash
# Runs the whole sanitized suite (build-asan) once in each of several
# environments that move the heap, so that a fault that depends on heap layout
# shows here and not first on another machine: TZ unset and set,
# XDG_RUNTIME_DIR unset and set, LANG=C.UTF-8 and de_DE.UTF-8 (where that
# locale is installed), ctest -j1 and -j$(nproc), every combination. The
# sanitizer options are the ones compiled into the programs; the caller's
# ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS are left out.
#
# Prints one line per environment and exits non-zero if any failed; the
# output of each run is in build-asan/environments/.
#
# Usage: scripts/sanitizer-environments.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON >/dev/null
cmake --build build-asan -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

logs=$PWD/build-asan/environments
mkdir -p "$logs"
runtime_dirs=$(mktemp -d)
trap 'rm -rf "$runtime_dirs"' EXIT

languages=(C.UTF-8)
if locale -a | grep -qix 'de_DE.utf-\?8'; then
  languages+=(de_DE.UTF-8)
else
  echo "de_DE.UTF-8 is not installed: its runs are left out"
fi

# Runs the suite with ctest's -jN ($1) and the settings that follow as
# NAME=VALUE words into $log; true if all passed. The real-window tests
# keep the real ports to themselves (tests/app/RealWindow.sh: in namespaces
# of their own, or taking turns under /tmp/zq-real-ports.lock with every
# other run on this machine).
run_suite() {
  local jobs=$1
  env -u ASAN_OPTIONS -u LSAN_OPTIONS -u UBSAN_OPTIONS -u LC_ALL -u TZ -u XDG_RUNTIME_DIR \
    "${@:2}" ctest --test-dir build-asan "$jobs" --output-on-failure --timeout 600 >"$log" 2>&1
}

failed=0
runs=0
for tz in - Europe/Berlin; do
  for runtime in - set; do
    for language in "${languages[@]}"; do
      for jobs in -j1 "-j$(nproc)"; do
        settings=("LANG=$language")
        name="TZ=${tz/-/unset} XDG_RUNTIME_DIR=${runtime/-/unset} LANG=$language ctest $jobs"
        [ "$tz" = - ] || settings+=("TZ=$tz")
        if [ "$runtime" = set ]; then
          dir=$(mktemp -d "$runtime_dirs/runtime.XXXXXX")
          chmod 700 "$dir"
          settings+=("XDG_RUNTIME_DIR=$dir")
        fi
        log=$logs/$(echo "$name" | sed 's/[ /]/_/g; s/=/-/g').log
        start=$SECONDS
        runs=$((runs + 1))
        if run_suite "$jobs" "${settings[@]}"; then
          echo "passed  $name ($((SECONDS - start)) s)"
        else
          echo "FAILED  $name ($((SECONDS - start)) s): see $log"
          failed=$((failed + 1))
        fi
      done
    done
  done
done
echo "$((runs - failed)) of $runs environments passed"
[ "$failed" = 0 ]
