#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build,
# the fuzz targets for a bounded time, and the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# One job per core, unless the caller shares the machine and says otherwise.
build_jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$build_jobs"
ctest --test-dir build -j "$test_jobs" --output-on-failure --timeout 300

bash scripts/run-fuzzers.sh "${ZQ_FUZZ_SECONDS:-60}"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON
cmake --build build-asan -j "$build_jobs"
# The sanitized programs carry their options compiled in
# (tests/sanitizer/SanitizerOptions.cpp); the caller's would override them.
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
ctest --test-dir build-asan -j "$test_jobs" --output-on-failure --timeout 600
